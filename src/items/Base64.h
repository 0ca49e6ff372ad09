// Base64 coding (standard alphabet, "=" pads, never line breaks) for the packed
// file forms, the group file's password and the scrambled values.
#pragma once

// Encodes *length bytes. Returns a new[] zero-terminated text that the caller
// releases with delete[]; *length receives the number of characters.
char* Base64Encode(const void* data, int* length);

// Decodes *length characters (no terminator needed), passing over characters
// outside the alphabet. Returns a new[] buffer with the bytes and one zero byte
// after them, *length receiving the byte count; nullptr with *length 0 when the
// text holds no complete data (empty, no alphabet characters, unpadded tail).
char* Base64Decode(const char* text, int* length);

#include <cstddef>
#include <functional>
#include <string>

// The codings of a packed form whose every character is combined with `key`
// (0: plain), without a copy of the text between the two steps. Decoding
// passes over what Base64Decode passes over, and is false where it gives
// nullptr.
std::string Base64EncodeKeyed(const char* data, std::size_t size, unsigned char key);
bool Base64DecodeKeyed(const char* text, std::size_t size, unsigned char key, std::string& out);
// The same text as Base64EncodeKeyed, handed to `sink` a block at a time (each
// block but the last a whole number of groups), so a packed file of tens of
// megabytes is written without its whole text held beside the bytes it
// codes. False as soon as `sink` is.
bool Base64EncodeKeyedBlocks(const char* data, std::size_t size, unsigned char key,
                             const std::function<bool(const char*, std::size_t)>& sink);

// The same codings on 8-bit texts; decoding gives "" where Base64Decode gives nullptr.
std::string Base64EncodeText(const std::string& bytes);
std::string Base64DecodeText(const std::string& text);
