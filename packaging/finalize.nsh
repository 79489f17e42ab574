; SPDX-License-Identifier: GPL-3.0-or-later
; Included by the NSIS installer (CPACK_NSIS_DEFINES). makensis-dated.sh
; defines OZONE_PACKAGING, the folder of the packaging scripts, and
; OZONE_UNINSTALLER_COPY, where the finished uninstaller is copied (beside the
; script, in CPack's work folder); a signed release defines OZONE_SIGN
; (windows-cpack.cmake).
; The uninstaller, as makensis writes it before packing it into the installer,
; gets the form that signing leaves (finalize-uninstaller.sh): a signed one,
; its signature removed, is then the unsigned build's, byte for byte. In a
; signed release it is signed there, and the installer once it is written.
!ifndef OZONE_PACKAGING
  !error "OZONE_PACKAGING is not defined: run makensis through makensis-dated.sh"
!endif
!ifndef OZONE_UNINSTALLER_COPY
  !error "OZONE_UNINSTALLER_COPY is not defined: run makensis through makensis-dated.sh"
!endif
!ifdef OZONE_SIGN
  !uninstfinalize '"${OZONE_PACKAGING}/finalize-uninstaller.sh" "%1" "${OZONE_UNINSTALLER_COPY}" sign' = 0
  !finalize '"${OZONE_PACKAGING}/sign.sh" --as installer "%1"' = 0
!else
  !uninstfinalize '"${OZONE_PACKAGING}/finalize-uninstaller.sh" "%1" "${OZONE_UNINSTALLER_COPY}"' = 0
!endif
