/* dos.ld - lays out a real-mode DOS executable (an MZ .EXE with no
 * relocations) from the objects g++ -m16 makes.
 *
 * The file: a 32-byte header, then the far data, the code and the near
 * data, each starting on a paragraph. DOS loads the image at the segment
 * after the PSP (the load segment) and gives it the header's minimum of
 * further paragraphs, for the uninitialised data and the stack:
 *
 *   load segment + 0          far data: large constant arrays, each
 *                             reached through a far address
 *   code segment (CS)         .text, 64 KB at most
 *   data segment (DS=ES=SS)   .rodata, .data, constructors, .bss, stack;
 *                             64 KB at most
 *
 * Far data have addresses from FAR_BASE up (above any near offset), so the
 * runtime tells a far array from a near one by its address and turns it
 * into segment:offset; the code reaches it only so. No address is 0 in
 * either segment, as C++ wants of its objects and functions.
 */
OUTPUT_FORMAT("binary")
OUTPUT_ARCH(i386)
ENTRY(_start)
EXTERN(_start)

HEADER_BYTES = 32;
FAR_BASE = 0x100000;
STACK_BYTES = 0x2000;

SECTIONS
{
  .header 0 : AT(0)
  {
    SHORT(0x5A4D)                                 /* "MZ" */
    SHORT(__file_bytes % 512)                     /* bytes in the last page */
    SHORT((__file_bytes + 511) / 512)             /* 512-byte pages */
    SHORT(0)                                      /* relocations */
    SHORT(HEADER_BYTES / 16)                      /* header paragraphs */
    SHORT(__extra_paragraphs)                     /* minimum allocation */
    SHORT(__extra_paragraphs)                     /* maximum allocation */
    SHORT(__data_paragraph)                       /* SS, from the load segment */
    SHORT(__stack_top)                            /* SP */
    SHORT(0)                                      /* checksum */
    SHORT(_start)                                 /* IP */
    SHORT(__code_paragraph)                       /* CS, from the load segment */
    SHORT(HEADER_BYTES - 4)                       /* relocation table */
    SHORT(0)                                      /* overlay */
    LONG(0)
  }

  .far FAR_BASE : AT(HEADER_BYTES)
  {
    *(.fardata .fardata.*)
    *(.rodata.backdrop .rodata.font_sheet .rodata.music_module)
    . = ALIGN(16);
  }
  __far_bytes = SIZEOF(.far);
  __code_paragraph = __far_bytes / 16;

  .text 0 : AT(HEADER_BYTES + __far_bytes)
  {
    . = 16;                                       /* no function at 0 */
    *(.text.start)
    *(.text .text.*)
    . = ALIGN(16);
  }
  __code_bytes = SIZEOF(.text);
  __data_paragraph = __code_paragraph + __code_bytes / 16;

  .data 0 : AT(HEADER_BYTES + __far_bytes + __code_bytes)
  {
    LONG(0x534F4442) LONG(0) LONG(0) LONG(0)      /* no object at 0 */
    *(.rodata .rodata.*)
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array .ctors))
    __init_array_end = .;
    *(.data .data.*)
    . = ALIGN(16);
  }
  __file_bytes = HEADER_BYTES + __far_bytes + __code_bytes + SIZEOF(.data);

  .bss (NOLOAD) : AT(__file_bytes)
  {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(16);
    __bss_end = .;
    . += STACK_BYTES;
    __stack_top = .;
  }
  __extra_paragraphs = (__stack_top - SIZEOF(.data)) / 16;

  ASSERT(__code_bytes <= 0x10000, "the code does not fit its 64 KB segment")
  ASSERT(__stack_top <= 0x10000, "the near data and the stack do not fit their 64 KB segment")

  /DISCARD/ : { *(.debug*) *(.comment) *(.note*) *(.eh_frame*) *(.fini_array*) *(.dtors) *(.gnu*) }
}
