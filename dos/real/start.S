// start.S - the entry point of a real-mode DOS executable, the stubs that
// turn a hardware or software interrupt into a call of a C++ handler, and
// the software-interrupt call with a register block.
//
// The program is built with g++ -m16: 32-bit code run in real mode, every
// pointer a 32-bit offset whose high half is zero. The code has a segment
// of its own (CS); the program's data, its uninitialised data and its stack
// share one segment (DS = ES = SS), because the compiler reaches locals and
// globals with the same pointers. Large constant data lies below the code
// in the image and is reached through far addresses (see runtime.cpp).
//
// Register use: the compiler's code never touches FS and GS, so the seam
// uses FS as its scratch segment for far accesses. An interrupt stub saves
// every register it and the C++ handler may change, all 32 bits wide.

#define DOS_PRINT_STRING 0x09
#define DOS_GET_VERSION 0x30
#define DOS_EXIT 0x4C
#define EXIT_CANNOT_RUN 1
#define FLAGS_HIGH_NIBBLE 0xF000
#define FLAGS_IOPL_NT 0x7000

        .section .text.start, "ax"
        .code16
        .globl _start
_start:
        // Pure 8086 code until the CPU is known: an 8086 or 80286 would
        // fault or misread the 32-bit prefixes the rest of the program uses.
        // An 8086 keeps the top four flag bits set; a 286 in real mode keeps
        // them clear; a 386 lets a program set IOPL and NT.
        pushf
        pop     %ax
        mov     %ax, %cx
        and     $0x0FFF, %ax
        push    %ax
        popf
        pushf
        pop     %ax
        and     $FLAGS_HIGH_NIBBLE, %ax
        cmp     $FLAGS_HIGH_NIBBLE, %ax
        je      .Lnot_386
        mov     %cx, %ax
        or      $FLAGS_IOPL_NT, %ax
        push    %ax
        popf
        pushf
        pop     %ax
        push    %cx
        popf
        test    $FLAGS_IOPL_NT, %ax
        jz      .Lnot_386

        // A 386. DS and ES hold the PSP, SS:SP the stack in the data
        // segment (from the header).
        mov     %ds, %bx
        mov     %ss, %ax
        mov     %ax, %ds
        mov     %ax, %es
        mov     %ax, %cs:.Lisr_data_segment
        mov     %ax, dos_data_segment
        movzwl  %sp, %esp
        xorl    %ebp, %ebp
        cld
        // The uninitialised data, zeroed.
        movl    $__bss_start, %edi
        movl    $__bss_end, %ecx
        subl    %edi, %ecx
        xorl    %eax, %eax
        rep stosb
        movzwl  %bx, %eax
        pushl   %eax
        calll   dos_runtime_start      // never returns
        hlt

.Lnot_386:
        // DS is the PSP: the message is reached through CS.
        push    %cs
        pop     %ds
        mov     $.Lneeds_386, %dx
        mov     $DOS_PRINT_STRING, %ah
        int     $0x21
        mov     $(DOS_EXIT << 8 | EXIT_CANNOT_RUN), %ax
        int     $0x21
.Lneeds_386:
        .ascii  "This program needs an 80386 or later.\r\n$"

        // The data segment, where an interrupt stub finds it.
.Lisr_data_segment:
        .word   0

        // ... and where the program's code does.
        .data
        .globl  dos_data_segment
dos_data_segment:
        .word   0
        .text

// ---------------------------------------------------------------------------
// Interrupt stubs. isr_far hands out slot N's stub; the stub pushes N and
// joins the common part, which saves the interrupted state, switches to the
// program's data segment (and to its interrupt stack unless it interrupted
// the program itself), calls dos_isr_handlers[N] and returns with IRET.
// ---------------------------------------------------------------------------

#define ISR_SLOTS 8
        .globl  dos_isr_stubs
        .globl  dos_isr_stub_size
        .p2align 4
dos_isr_stubs:
        .irp    n, 0, 1, 2, 3, 4, 5, 6, 7
        pushw   $\n
        jmp     .Lisr_common
        .p2align 3
        .endr
dos_isr_stub_size:
        .word   8

.Lisr_common:
        // Stack: slot, IP, CS, FLAGS (16-bit words).
        pushal
        push    %ds
        push    %es
        push    %fs
        push    %gs
        mov     %sp, %bp
        mov     32+8(%bp), %si          // the slot number
        mov     %cs:.Lisr_data_segment, %ax
        mov     %ss, %bx
        mov     %sp, %dx
        cmp     %ax, %bx
        je      .Lisr_same_stack
        // From outside the program (the BIOS, DOS): onto our own stack.
        mov     %ax, %ss
        movl    $dos_isr_stack_top, %esp
        jmp     .Lisr_call
.Lisr_same_stack:
        movzwl  %sp, %esp
.Lisr_call:
        push    %bx                      // the interrupted SS:SP
        push    %dx
        mov     %ax, %ds
        mov     %ax, %es
        cld
        xorl    %ebp, %ebp
        movzwl  %si, %esi
        calll   *dos_isr_handlers(,%esi,4)
        pop     %dx
        pop     %bx
        mov     %bx, %ss
        mov     %dx, %sp
        pop     %gs
        pop     %fs
        pop     %es
        pop     %ds
        popal
        add     $2, %sp                  // the slot
        iret

// ---------------------------------------------------------------------------
// void dos_far_interrupt(far_ptr vector, regs16* r)
// Calls vector as INT calls its handler (flags pushed, interrupts off) with
// the registers of *r, and stores the registers it returns in *r. The
// handler may change every register, BP included; the vector is called
// through the stack, so a handler that interrupts this one may call it too.
// regs16: ax bx cx dx si di bp ds es flags, 16 bits each.
// ---------------------------------------------------------------------------
        .text
        .globl  dos_far_interrupt
dos_far_interrupt:
        pushl   %ebp
        movl    %esp, %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        push    %fs
        push    %gs
        pushl   12(%ebp)                 // r, for after the call
        pushl   8(%ebp)                  // the vector, off then seg
        movl    12(%ebp), %edi
        // The register values, pushed in the order they are popped.
        pushw   0(%di)                   // ax
        pushw   2(%di)                   // bx
        pushw   4(%di)                   // cx
        pushw   6(%di)                   // dx
        pushw   8(%di)                   // si
        pushw   12(%di)                  // bp
        pushw   14(%di)                  // ds
        pushw   16(%di)                  // es
        mov     10(%di), %di
        pop     %es
        pop     %ds
        pop     %bp
        pop     %si
        pop     %dx
        pop     %cx
        pop     %bx
        pop     %ax
        pushf
        cli
        lcallw  *%ss:2(%esp)             // the vector, above the flags
        // The results as regs16 lays them out, from SS:SP up.
        pushf
        push    %es
        push    %ds
        push    %bp
        push    %di
        push    %si
        push    %dx
        push    %cx
        push    %bx
        push    %ax
        mov     %ss, %ax
        mov     %ax, %ds
        mov     %ax, %es
        mov     %sp, %si
        mov     24(%si), %di             // r, above the results and the vector
        mov     $10, %cx
        cld
        rep movsw
        add     $28, %sp
        movzwl  %sp, %esp
        pop     %gs
        pop     %fs
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        retl

        .bss
        .p2align 4
        .space  2048
        .globl  dos_isr_stack_top
dos_isr_stack_top:
