; SPDX-License-Identifier: GPL-3.0-or-later
; Included by the NSIS installer (CPACK_NSIS_DEFINES, after OZONE_MSI_UPGRADE_CODE
; is defined). The Windows Installer package puts the same program into the
; same folder with an Apps & features entry of its own: while it is installed,
; this installer refuses, says which one to remove first, and exits with 2.
; Windows Installer itself answers whether a product of that upgrade code is
; installed, whichever its version.

!macro OZONE_REFUSE_BESIDE_MSI
  Push $0
  Push $1
  System::Call 'msi::MsiEnumRelatedProductsW(w "{${OZONE_MSI_UPGRADE_CODE}}", i 0, i 0, w .r0) i .r1'
  StrCmp $1 0 0 +5
    MessageBox MB_OK|MB_ICONSTOP "Ozone Dose Calculator is already installed from its Windows Installer package (the .msi download). Remove that installation first in Apps & features, then run this setup again." /SD IDOK
    ; A folder this run made for nothing goes; one with files stays.
    RMDir "$INSTDIR"
    SetErrorLevel 2
    Quit
  Pop $1
  Pop $0
!macroend

; Before the first page, when the installer shows pages; the install section
; asks again, for a silent install.
Function OzoneRefuseBesideMsi
  !insertmacro OZONE_REFUSE_BESIDE_MSI
FunctionEnd
!define MUI_CUSTOMFUNCTION_GUIINIT OzoneRefuseBesideMsi
