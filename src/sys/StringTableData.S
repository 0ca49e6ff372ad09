/* The message table as UTF-8 text, terminated by one NUL byte. */
        .section .rodata.orv_messages,"a"
        .balign 16
        .globl  orv_messages_tsv_begin
        .hidden orv_messages_tsv_begin
        .type   orv_messages_tsv_begin, @object
orv_messages_tsv_begin:
#include "StringTableFile.inc"
        .globl  orv_messages_tsv_end
        .hidden orv_messages_tsv_end
orv_messages_tsv_end:
        .byte   0
        .size   orv_messages_tsv_begin, orv_messages_tsv_end - orv_messages_tsv_begin + 1

        .section .note.GNU-stack,"",@progbits
