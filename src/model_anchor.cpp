// Keeps the model library non-empty while its folders fill up.
