;------------------------------------------------------------------------------
; The launch of the BIOS ACM, and the GETSEC instruction for the C++ code.
;
; The launcher invalidates the caches that hold the pre-memory stack, so from the cache set-up on it uses no memory
; of its own: a return address is kept in XMM4 (CALLX shifts XMM4 up by a dword and inserts the address, RETX takes
; the low dword back), ESP serves as the scratch register for that, and loop variables live in MM0 to MM3 and
; XMM5 to XMM7. Interrupts stay off throughout.
;------------------------------------------------------------------------------

    SECTION .text

%define TXT_BASE            0xFED30000
%define TXT_ACM_HAND_OVER   (TXT_BASE + 0x27C)
%define TXT_AP_STARTUP      (TXT_BASE + 0x290)
%define TXT_AP_CHECK_IN     (TXT_BASE + 0x294)
%define PM_TIMER_PORT       0x1808

%macro CALLX 1
    pslldq  xmm4, 4
    mov     esp, %%Return
    pinsrw  xmm4, esp, 0
    shr     esp, 16
    pinsrw  xmm4, esp, 1
    jmp     %1
%%Return:
%endmacro

%macro RETX 0
    movd    esp, xmm4
    psrldq  xmm4, 4
    jmp     esp
%endmacro

%macro GETSEC 0
    db      0x0F, 0x37
%endmacro

; Waits: EDI = check (0 none, 1 interrupt command idle, 2 every processor checked in), ECX = steps.
%macro WAITX 2
    mov     edi, %1
    mov     ecx, %2
    CALLX   TxtTimedWait
%endmacro

; ICR := value (the APIC page base is in XMM7).
%macro SEND_IPI 1
    movd    eax, xmm7
    mov     dword [eax + 0x300], %1
%endmacro

;------------------------------------------------------------------------------
; UINT32 EFIAPI TxtGetsec (UINT32 Leaf, UINT32 Ebx): GETSEC with the caller's CR4; the new EAX.
;------------------------------------------------------------------------------
global ASM_PFX(TxtGetsec)
ASM_PFX(TxtGetsec):
    push    ebx
    mov     eax, [esp + 8]
    mov     ebx, [esp + 12]
    GETSEC
    pop     ebx
    ret

;------------------------------------------------------------------------------
; VOID EFIAPI TxtAcmLauncherFunction0 (VOID), TxtAcmLauncherFunction7 (VOID): never return.
;------------------------------------------------------------------------------
global ASM_PFX(TxtAcmLauncherFunction0)
ASM_PFX(TxtAcmLauncherFunction0):
    cli
    mov     esi, 0
    mov     ebx, 0x1111A000
    jmp     TxtLaunch

global ASM_PFX(TxtAcmLauncherFunction7)
ASM_PFX(TxtAcmLauncherFunction7):
    cli
    mov     esi, 7
    mov     ebx, 0x1111A700

TxtLaunch:
    ; Progress: the low byte that port 0x80 shows now, under the launch's own code.
    mov     dx, 0x80
    in      ax, dx
    movzx   eax, al
    or      eax, ebx
    out     dx, eax

    ; Debugging extensions, FXSR for the XMM registers used below, safer-mode extensions.
    mov     eax, cr4
    or      eax, 0x4208
    mov     cr4, eax
    movd    xmm5, esi

    mov     ebx, [TXT_ACM_HAND_OVER]
    CALLX   TxtAcmCacheSetup
    CALLX   TxtClearMcBanks
    CALLX   TxtWakeAps

    mov     ebx, [TXT_ACM_HAND_OVER]
    mov     ecx, [ebx + 24]
    shl     ecx, 2
    mov     eax, 2                      ; ENTERACCS
    xor     edx, edx
    xor     edi, edi
    movd    esi, xmm5
    GETSEC

    ; The module came back: reset the platform globally and stop.
    mov     dx, 0xCF8
    mov     eax, 0x8000FAAC
    out     dx, eax
    mov     dx, 0xCFC
    in      eax, dx
    or      eax, 0x100000
    out     dx, eax
    mov     dx, 0xCF9
    mov     al, 0
    out     dx, al
    mov     al, 0x0E
    out     dx, al
.Halt:
    cli
    hlt
    jmp     .Halt

;------------------------------------------------------------------------------
; Caches off, variable MTRRs cleared, the ACM range [EBX, EBX + its size rounded up to 4 KB) write-back, caches on.
;------------------------------------------------------------------------------
TxtAcmCacheSetup:
    mov     ecx, 0x1B
    rdmsr
    and     eax, 0xFFFFF000
    mov     dword [eax + 0xF0], 0x1FF

    mov     eax, cr0
    or      eax, 0x40000020
    and     eax, ~0x20000000
    mov     cr0, eax
    invd

    mov     ecx, 0x2FF
    xor     eax, eax
    xor     edx, edx
    wrmsr

    mov     ecx, 0x1F5
    rdmsr
    test    eax, 0x400
    jnz     .MtrrsAlone
    mov     ecx, 0x2E0
    rdmsr
    and     eax, ~2
    wrmsr
    and     eax, ~1
    wrmsr
    invd
.MtrrsAlone:

    mov     ecx, 0xFE
    rdmsr
    movzx   eax, al
    shl     eax, 1
    add     eax, 0x200
    movd    mm0, eax                    ; one past the last variable MTRR
    mov     ecx, 0x200
.Clear:
    movd    eax, mm0
    cmp     ecx, eax
    jae     .Cleared
    xor     eax, eax
    xor     edx, edx
    wrmsr
    inc     ecx
    jmp     .Clear
.Cleared:

    mov     eax, [ebx + 24]
    shl     eax, 2
    add     eax, 0xFFF
    and     eax, ~0xFFF
    movd    mm1, eax                    ; bytes still to cover
    movd    mm2, ebx                    ; base of the next chunk
    mov     eax, 0x200
    movd    mm3, eax                    ; next base MTRR
.Cover:
    movd    eax, mm1
    test    eax, eax
    jz      .Covered
    movd    edx, mm2
    bsf     ecx, edx
    jz      .ByRemainder
    mov     edi, 1
    shl     edi, cl
    cmp     edi, eax
    jbe     .Chunk
.ByRemainder:
    bsr     ecx, eax
    mov     edi, 1
    shl     edi, cl
.Chunk:
    movd    ecx, mm3
    movd    eax, mm2
    or      eax, 6
    xor     edx, edx
    wrmsr
    inc     ecx
    mov     eax, edi
    dec     eax
    not     eax
    or      eax, 0x800
    mov     edx, 0x7F
    wrmsr
    inc     ecx
    movd    mm3, ecx
    movd    eax, mm2
    add     eax, edi
    movd    mm2, eax
    movd    eax, mm1
    sub     eax, edi
    movd    mm1, eax
    jmp     .Cover
.Covered:
    mov     ecx, 0x2FF
    mov     eax, 0x800
    xor     edx, edx
    wrmsr
    mov     eax, cr0
    and     eax, ~0x40000000
    mov     cr0, eax
    RETX

;------------------------------------------------------------------------------
; Machine-check banks 0 to 4 cleared when GETSEC offers its PARAMETERS leaf.
;------------------------------------------------------------------------------
TxtClearMcBanks:
    xor     eax, eax                    ; CAPABILITIES of chipset 0
    xor     ebx, ebx
    GETSEC
    test    eax, 0x40
    jz      .Done
    mov     eax, 6                      ; PARAMETERS
    xor     ebx, ebx
    GETSEC
    mov     ecx, 0x401
.Bank:
    xor     eax, eax
    xor     edx, edx
    wrmsr
    add     ecx, 4
    cmp     ecx, 0x411
    jbe     .Bank
.Done:
    RETX

;------------------------------------------------------------------------------
; INIT, two start-up IPIs to the platform's start-up code, the check-in of every processor, INIT again.
;------------------------------------------------------------------------------
TxtWakeAps:
    mov     eax, 1
    cpuid
    shr     ebx, 16
    and     ebx, 0xFF
    cmp     ebx, 1
    je      .Alone
    movd    xmm6, ebx                   ; logical processors
    mov     ecx, 0x1B
    rdmsr
    and     eax, 0xFFFFF000
    movd    xmm7, eax                   ; APIC page

    WAITX   1, 200
    SEND_IPI 0x000C0500
    WAITX   0, 10000

    mov     eax, [TXT_AP_STARTUP]
    shr     eax, 12
    and     eax, 0xFF
    or      eax, 0x000C0600
    movd    mm0, eax
    WAITX   1, 200
    movd    edx, mm0
    movd    eax, xmm7
    mov     [eax + 0x300], edx
    WAITX   0, 200
    WAITX   1, 200
    movd    edx, mm0
    movd    eax, xmm7
    mov     [eax + 0x300], edx

    WAITX   2, 100000
    WAITX   1, 200
    SEND_IPI 0x000C0500
    WAITX   0, 10000
.Alone:
    RETX

;------------------------------------------------------------------------------
; Up to ECX steps of at least 4 ticks of the power-management timer each, ending early when the check in EDI holds.
;------------------------------------------------------------------------------
TxtTimedWait:
.Step:
    test    ecx, ecx
    jz      .Done
    cmp     edi, 1
    jne     .CheckIn
    movd    eax, xmm7
    mov     eax, [eax + 0x300]
    test    eax, 0x1000
    jz      .Done
    jmp     .Delay
.CheckIn:
    cmp     edi, 2
    jne     .Delay
    movzx   eax, byte [TXT_AP_CHECK_IN]
    movd    edx, xmm6
    dec     edx
    cmp     eax, edx
    je      .Done
.Delay:
    mov     dx, PM_TIMER_PORT
    in      eax, dx
    and     eax, 0xFFFFFF
    mov     ebx, eax
.Spin:
    in      eax, dx
    sub     eax, ebx
    and     eax, 0xFFFFFF
    cmp     eax, 4
    jb      .Spin
    dec     ecx
    jmp     .Step
.Done:
    RETX
