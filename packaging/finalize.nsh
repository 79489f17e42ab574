; SPDX-License-Identifier: GPL-3.0-or-later
; Included by the NSIS installer (CPACK_NSIS_DEFINES). packaging/makensis,
; through which CPack runs makensis, defines OZONE_TOOL, the release tool, and
; OZONE_UNINSTALLER_COPY, where the finished uninstaller is copied (beside the
; script, in CPack's work folder); a signed release defines OZONE_SIGNING, the
; signing options (windows-cpack.cmake).
; The uninstaller, as makensis writes it before packing it into the installer,
; gets the form that signing leaves (packaging/release finalize-uninstaller):
; a signed one, its signature removed, is then the unsigned build's, byte for
; byte. In a signed release it is signed there, and the installer once it is
; written.
!ifndef OZONE_TOOL
  !error "OZONE_TOOL is not defined: run makensis through packaging/makensis"
!endif
!ifndef OZONE_UNINSTALLER_COPY
  !error "OZONE_UNINSTALLER_COPY is not defined: run makensis through packaging/makensis"
!endif
!ifdef OZONE_SIGNING
  !uninstfinalize '"${OZONE_TOOL}" finalize-uninstaller "%1" "${OZONE_UNINSTALLER_COPY}" ${OZONE_SIGNING}' = 0
  !finalize '"${OZONE_TOOL}" sign --role installer ${OZONE_SIGNING} "%1"' = 0
!else
  !uninstfinalize '"${OZONE_TOOL}" finalize-uninstaller "%1" "${OZONE_UNINSTALLER_COPY}"' = 0
!endif
