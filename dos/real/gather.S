// gather.S - far_gather (dos.h) in the PC's own instructions.
//
// The source segment goes into FS, the destination segment into ES, once
// for the block. A row of up to 8 bytes is straight-line code, chosen once
// for the block: four source bytes put together in EAX and stored with one
// STOSD, two with one STOSW, one with STOSB; a longer row goes a byte at a
// time. A block that would run past a segment's end goes to
// dos_far_gather_wrapping (seam.cpp) instead, so that here every offset
// stays below 64 KB and the 32-bit source addressing cannot fault.
//
// Register use: EBX step, EDX 3 x step (within a row; the byte loop counts
// in it), ESI the row's first source byte, ECX a source cursor past the
// first four (or the rows left, for rows of up to four bytes), DI the
// destination, EBP the rows left, EAX the bytes. On the
// stack: the source pitch at 0(%esp), the destination's skip from a row's
// end to the next row's start at 4(%esp), the count at 8(%esp).

// The arguments, 32 bits each (far pointers offset then segment), above
// the return address and the four registers saved first.
#define ARG_DST_OFF 20
#define ARG_DST_SEG 22
#define ARG_DST_PITCH 24
#define ARG_SRC_OFF 28
#define ARG_SRC_SEG 30
#define ARG_SRC_PITCH 32
#define ARG_STEP 36
#define ARG_COUNT 40
#define ARG_ROWS 44
#define LAST_OFFSET 0xFFFF
#define LONGEST_STRAIGHT_ROW 8

        .code16
        .section .text.dos_far_gather, "ax"

// Four bytes at base, base + step, base + 2 x step, base + 3 x step.
.macro QUAD base
        movb    %fs:(\base,%ebx,2), %al
        movb    %fs:(\base,%edx), %ah
        shll    $16, %eax
        movb    %fs:(\base), %al
        movb    %fs:(\base,%ebx), %ah
        stosl
.endm
// The first n (1 to 4) of them.
.macro PART n, base
.if \n == 4
        QUAD    \base
.elseif \n == 3
        movb    %fs:(\base), %al
        movb    %fs:(\base,%ebx), %ah
        stosw
        movb    %fs:(\base,%ebx,2), %al
        stosb
.elseif \n == 2
        movb    %fs:(\base), %al
        movb    %fs:(\base,%ebx), %ah
        stosw
.else
        movb    %fs:(\base), %al
        stosb
.endif
.endm
// From one row to the next: the rows counted down in EBP (in ECX for rows
// of up to 4 bytes, which need no cursor, with one LOOP).
.macro NEXT_ROW label, counter
        addl    0(%esp), %esi
        addw    4(%esp), %di
.ifc \counter, ecx
        loop    \label
.else
        decl    %ebp
        jnz     \label
.endif
        jmp     .Ldone
.endm
// The whole block for rows of n bytes.
.macro ROWS n
.Lrows_\n:
.if \n <= 4
        movl    %ebp, %ecx
.Lrow_\n:
        PART    \n, %esi
        NEXT_ROW .Lrow_\n, ecx
.else
        QUAD    %esi
        leal    (%esi,%ebx,4), %ecx
        PART    (\n - 4), %ecx
        NEXT_ROW .Lrows_\n, ebp
.endif
.endm

        .globl  dos_far_gather
dos_far_gather:
        pushl   %ebp
        pushl   %edi
        pushl   %esi
        pushl   %ebx
        movzwl  ARG_ROWS(%esp), %ebp
        movzwl  ARG_COUNT(%esp), %ecx
        movzwl  ARG_STEP(%esp), %ebx
        testl   %ebp, %ebp
        jz      .Lreturn
        testl   %ecx, %ecx
        jz      .Lreturn
        // The last source byte: off + (rows - 1) x pitch + (count - 1) x step.
        leal    -1(%ebp), %eax
        movzwl  ARG_SRC_PITCH(%esp), %edx
        imull   %edx, %eax
        leal    -1(%ecx), %edx
        imull   %ebx, %edx
        addl    %edx, %eax
        movzwl  ARG_SRC_OFF(%esp), %esi
        addl    %esi, %eax
        cmpl    $LAST_OFFSET, %eax
        ja      .Lwrapping
        // The last destination byte: off + (rows - 1) x pitch + count - 1.
        leal    -1(%ebp), %eax
        movzwl  ARG_DST_PITCH(%esp), %edx
        imull   %edx, %eax
        movzwl  ARG_DST_OFF(%esp), %edi
        addl    %edi, %eax
        leal    -1(%eax,%ecx), %eax
        cmpl    $LAST_OFFSET, %eax
        ja      .Lwrapping
        movw    ARG_SRC_SEG(%esp), %fs
        push    %es
        movw    ARG_DST_SEG+2(%esp), %es
        pushl   %ecx                            // the count
        movzwl  ARG_DST_PITCH+6(%esp), %eax
        subl    %ecx, %eax
        pushl   %eax                            // the destination's skip
        movzwl  ARG_SRC_PITCH+10(%esp), %eax
        pushl   %eax                            // the source pitch
        leal    (%ebx,%ebx,2), %edx
        cmpl    $LONGEST_STRAIGHT_ROW, %ecx
        ja      .Lrows_long
        movzwl  %cs:.Lrow_code(,%ecx,2), %ecx
        jmp     *%ecx

.Lwrapping:
        popl    %ebx
        popl    %esi
        popl    %edi
        popl    %ebp
        jmp     dos_far_gather_wrapping

        ROWS    1
        ROWS    2
        ROWS    3
        ROWS    4
        ROWS    5
        ROWS    6
        ROWS    7
        ROWS    8

.Lrows_long:
        movl    %esi, %ecx
        movl    8(%esp), %edx
.Lbyte:
        movb    %fs:(%ecx), %al
        stosb
        addl    %ebx, %ecx
        decl    %edx
        jnz     .Lbyte
        NEXT_ROW .Lrows_long, ebp

.Ldone:
        addl    $12, %esp
        pop     %es
.Lreturn:
        popl    %ebx
        popl    %esi
        popl    %edi
        popl    %ebp
        retl

        .p2align 1
.Lrow_code:
        .word   .Ldone, .Lrows_1, .Lrows_2, .Lrows_3, .Lrows_4
        .word   .Lrows_5, .Lrows_6, .Lrows_7, .Lrows_8
