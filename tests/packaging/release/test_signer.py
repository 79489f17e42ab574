# SPDX-License-Identifier: GPL-3.0-or-later
"""Who signed a release comes from the signatures and from the person
checking, never from what the download says."""

import os
import shutil

import pytest
from conftest import NAME, make_release, resum

from ozone_release import names, verify


def checked(folder, thumbprint, authorities, cafile="publisher"):
    lines = []
    listed, signed = verify.check_folder(str(folder), lines.append)
    built = verify.source.parse(open(os.path.join(folder, "SOURCE"), "rb").read())
    certificate = verify.check_signer(str(folder), built, thumbprint, authorities[cafile].ca,
                                      listed, lines.append)
    return certificate, lines


@pytest.fixture
def release(tmp_path, program, msi, authorities):
    return make_release(str(tmp_path / "release"), program, msi, authorities["publisher"])


def test_the_publishers_release_is_verified_with_its_subject_from_the_certificate(release, authorities):
    certificate, lines = checked(release, authorities["publisher"].thumbprint, authorities)
    assert certificate.sha256 == authorities["publisher"].thumbprint
    assert f"SHA256SUMS.p7s: verified, signed by CN=Ozone Dose Publisher, SHA-256 {certificate.sha256}" in lines
    for name in ("ozone-dose.exe", f"{NAME}-setup.exe", f"{NAME}.msi"):
        assert f"{name}: Authenticode signature verified, by that certificate" in lines


def test_without_an_expected_signer_it_stops_and_says_where_to_get_one(release, tmp_path):
    with pytest.raises(names.Refused, match="--thumbprint SHA256 or --certificate FILE .*README"):
        verify.verify(release, repository="/nonexistent", say=lambda line: None)


def test_another_signer_with_a_signer_txt_claiming_the_publisher_is_refused(tmp_path, program, msi, authorities):
    # Signed throughout by Someone Else; SIGNER.txt copied from a release of
    # the publisher's, and SHA256SUMS signed again over it.
    other = make_release(str(tmp_path / "other"), program, msi, authorities["someone else"])
    genuine = make_release(str(tmp_path / "genuine"), program, msi, authorities["publisher"])
    shutil.copyfile(os.path.join(genuine, "SIGNER.txt"), os.path.join(other, "SIGNER.txt"))
    resum(other, authorities["someone else"])
    with pytest.raises(names.Refused, match="signed by CN=Someone Else Ltd.*not by the certificate expected"):
        checked(other, authorities["publisher"].thumbprint, authorities, cafile="someone else")
    # Expecting Someone Else, neither the borrowed SIGNER.txt nor one that
    # gives Someone Else's thumbprint under the publisher's name is believed.
    signer_txt = os.path.join(other, "SIGNER.txt")
    own = make_release(str(tmp_path / "own"), program, msi, authorities["someone else"])
    lying = open(os.path.join(own, "SIGNER.txt"), "rb").read().replace(
        b"subject: CN=Someone Else Ltd", b"subject: CN=Ozone Dose Publisher")
    for text in (open(signer_txt, "rb").read(), lying):
        with open(signer_txt, "wb") as file:
            file.write(text)
        resum(other, authorities["someone else"])
        with pytest.raises(names.Refused, match="SIGNER.txt does not say what the signing certificate says"):
            checked(other, authorities["someone else"].thumbprint, authorities, cafile="someone else")


@pytest.mark.parametrize("file", ["ozone-dose.exe", f"{NAME}-setup.exe", f"{NAME}.msi",
                                  f"{NAME}-uninstaller.sig"])
def test_a_file_signed_under_another_authority_with_the_same_serial_is_refused(
        tmp_path, program, msi, authorities, file):
    signers = {file: authorities["same serial"]}
    if file.endswith(".sig"):
        signers = {"uninstaller": authorities["same serial"]}
    release = make_release(str(tmp_path / "release"), program, msi, authorities["publisher"], signers=signers)
    # Its authority is trusted too: only the certificate itself tells them apart.
    cafile = tmp_path / "both.pem"
    cafile.write_bytes(open(authorities["publisher"].ca, "rb").read() +
                       open(authorities["same serial"].ca, "rb").read())
    lines = []
    listed, _ = verify.check_folder(release, lines.append)
    built = verify.source.parse(open(os.path.join(release, "SOURCE"), "rb").read())
    with pytest.raises(names.Refused, match=f"{file} (is signed by|is by) CN=Ozone Dose Publisher, SHA-256 "
                                            f"{authorities['same serial'].thumbprint}"):
        verify.check_signer(release, built, authorities["publisher"].thumbprint, str(cafile), listed,
                            lines.append)


def test_the_uninstaller_signature_must_verify_on_the_rebuilt_uninstaller(
        tmp_path, release, program, authorities):
    built = verify.source.parse(open(os.path.join(release, "SOURCE"), "rb").read())
    expected = authorities["publisher"].thumbprint
    lines = []
    work = tmp_path / "work"
    work.mkdir()
    verify.check_uninstaller(release, built, program, expected, authorities["publisher"].ca, str(work),
                             lines.append)
    assert f"{NAME}-uninstaller.sig: verified on the rebuilt uninstaller, by that certificate" in lines
    # The publisher's signature of another uninstaller does not verify on this one.
    other = tmp_path / "other.exe"
    data = bytearray(open(program, "rb").read())
    data[0x200] ^= 0xFF
    other.write_bytes(bytes(data))
    (work / "Uninstall.exe").unlink()
    with pytest.raises(names.Refused, match="on the rebuilt uninstaller: its Authenticode signature does not verify"):
        verify.check_uninstaller(release, built, str(other), expected, authorities["publisher"].ca,
                                 str(work), lines.append)
