// Keeps the kernel library non-empty while its folders fill up.
