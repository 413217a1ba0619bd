; A small DOS program for the web page's test: mode 13h, eight colour
; bars in a palette of its own, a tone on the AdLib card, Esc to end,
; then text mode and one line.
        org 100h
        mov ax, 0013h
        int 10h
        ; DAC entries 1..8
        mov dx, 3C8h
        mov al, 1
        out dx, al
        inc dx
        mov si, bars
        mov cx, 8*3
.dac:   lodsb
        out dx, al
        loop .dac
        ; fill: column x gets colour 1 + x / 40
        mov ax, 0A000h
        mov es, ax
        xor di, di
        mov bx, 200
.row:   mov al, 1
        mov dx, 8
.bar:   mov cx, 40
        rep stosb
        inc al
        dec dx
        jnz .bar
        dec bx
        jnz .row
        ; a tone on channel 0 of the AdLib
        mov si, tone
.opl:   lodsw
        cmp al, 0FFh
        je .key
        call opl
        jmp .opl
.key:   xor ah, ah
        int 16h
        cmp al, 27
        jne .key
        mov ax, 00B0h
        call opl
        mov ax, 0003h
        int 10h
        mov dx, done
        mov ah, 09h
        int 21h
        mov ax, 4C00h
        int 21h

; register al := ah on the AdLib, with the waits the card needs
opl:    push ax
        mov dx, 388h
        out dx, al
        mov cx, 6
.w1:    in al, dx
        loop .w1
        inc dx
        mov al, ah
        out dx, al
        dec dx
        mov cx, 35
.w2:    in al, dx
        loop .w2
        pop ax
        ret

bars:   db 63,63,63, 63,63,0, 0,63,63, 0,63,0, 63,0,63, 63,0,0, 0,0,63, 0,0,0
tone:   db 20h,01h, 40h,10h, 60h,0F0h, 80h,77h, 23h,01h, 43h,00h, 63h,0F0h, 83h,77h
        db 0A0h,98h, 0B0h,31h, 0FFh,0
done:   db 'stand-in: done', 13, 10, '$'
