#!/usr/bin/env python3
"""Writes a ZIP that depends on nothing but its files' contents and names.

Usage: write_zip.py ZIP FOLDER TOP EPOCH

Every file under FOLDER goes into ZIP under the top folder TOP, in the order
of their names, deflated, with the time EPOCH (seconds since 1970, UTC, at
least 1980 as ZIP requires), no extra fields and no owner or permissions:
two builds of the same files give the same bytes.
"""
import os
import sys
import time
import zipfile


def main(zip_path, folder, top, epoch):
    stamp = time.gmtime(max(int(epoch), 315532800))[:6]
    names = []
    for root, _dirs, files in os.walk(folder):
        for name in files:
            path = os.path.join(root, name)
            names.append(os.path.relpath(path, folder).replace(os.sep, "/"))
    with zipfile.ZipFile(zip_path, "w") as archive:
        for name in sorted(names):
            entry = zipfile.ZipInfo(top + "/" + name, date_time=stamp)
            entry.compress_type = zipfile.ZIP_DEFLATED
            entry.create_system = 0
            entry.external_attr = 0
            with open(os.path.join(folder, name), "rb") as source:
                archive.writestr(entry, source.read(), compresslevel=9)


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    main(*sys.argv[1:])
