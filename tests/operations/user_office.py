"""The user's own LibreOffice for the tests: a second office, with a profile
of its own, that holds workbooks open as a user's office does (its lock file
beside each one).

    user_office.py <profile directory> <workbook>...

Prints "held" once every workbook is open and its lock file is there, then
keeps them open until its standard input ends (the test ended, or died);
then closes them, which removes their lock files, and ends the office.
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from private_office import PrivateOffice  # noqa: E402


def lock_of(path):
    return os.path.join(os.path.dirname(path), ".~lock." + os.path.basename(path) + "#")


def main():
    home, books = sys.argv[1], [os.path.abspath(b) for b in sys.argv[2:]]
    office = PrivateOffice(home=home)
    documents = []
    try:
        for book in books:
            documents.append(office.load(book))
            if not os.path.exists(lock_of(book)):
                sys.exit("not held: " + book)
        print("held", flush=True)
        sys.stdin.read()
        for document in documents:
            document.close(True)
    finally:
        office.close()


if __name__ == "__main__":
    main()
