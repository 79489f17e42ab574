#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Zips the site the same way each time: its files at the top of the zip in
name order, each dated to the release and readable by all, with no other
attribute of the building machine (owner, access or change times).

    zip_site.py SITE_DIR ZIP EPOCH
"""
import os
import sys
import time
import zipfile


def main(site, zip_path, epoch):
    date = time.gmtime(int(epoch))[:6]
    with zipfile.ZipFile(zip_path, "w") as archive:
        for name in sorted(os.listdir(site)):
            entry = zipfile.ZipInfo(name, date_time=max(date, (1980, 1, 1, 0, 0, 0)))
            entry.create_system = 3  # Unix, so that the mode below is read
            entry.external_attr = 0o100644 << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            with open(os.path.join(site, name), "rb") as source:
                archive.writestr(entry, source.read(), compresslevel=9)


if __name__ == "__main__":
    main(*sys.argv[1:])
