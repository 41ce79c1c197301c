#!/usr/bin/env python3
"""Syntax check of udev rule files, for systems whose udevadm has no `verify`.

usage: check-udev-rule.py RULES...

Each rule line is a comma-separated list of KEY OP "VALUE" items: the key must
be one udev knows, a match key takes == or !=, an assignment key =, += , -= or
:=, values are double-quoted, GOTO targets a LABEL of the same file, MODE is
octal and GROUP/OWNER are names. Exits 1 with "file:line: message" lines when
something is wrong.
"""
import re
import sys

MATCH_ONLY = {"ACTION", "DEVPATH", "KERNEL", "KERNELS", "NAME", "SYMLINK", "SUBSYSTEM", "SUBSYSTEMS",
              "DRIVER", "DRIVERS", "ATTRS", "SYSCTL", "TAG", "TAGS", "TEST", "PROGRAM", "RESULT", "CONST"}
ASSIGN_ONLY = {"OWNER", "GROUP", "MODE", "LABEL", "GOTO", "IMPORT", "RUN", "OPTIONS", "SECLABEL"}
BOTH = {"ATTR", "ENV", "NAME", "SYMLINK", "TAG", "SYSCTL"}
WITH_ATTRIBUTE = {"ATTR", "ATTRS", "ENV", "SYSCTL", "TEST", "IMPORT", "RUN", "CONST", "SECLABEL"}
ITEM = re.compile(r'\s*([A-Z_]+)(\{[^{}"]+\})?\s*(==|!=|\+=|-=|:=|=)\s*"((?:[^"\\]|\\.)*)"\s*(,|$)')


def logical_lines(text):
    number, pending, start = 0, "", 0
    for raw in text.split("\n"):
        number += 1
        if not pending:
            start = number
        if raw.endswith("\\"):
            pending += raw[:-1]
            continue
        yield start, pending + raw
        pending = ""
    if pending:
        yield start, pending


def check(path):
    errors = []
    text = open(path, encoding="utf-8").read()
    labels, gotos, rules = set(), [], 0
    for number, line in logical_lines(text):
        body = line.strip()
        if not body or body.startswith("#"):
            continue
        rules += 1
        pos = 0
        while pos < len(line):
            m = ITEM.match(line, pos)
            if m is None:
                errors.append("%s:%d: cannot read the rule from column %d: %s" % (path, number, pos + 1,
                                                                                 line[pos:].strip()[:40]))
                break
            key, attr, op, value, sep = m.groups()
            pos = m.end()
            where = "%s:%d: %s" % (path, number, key)
            if key not in MATCH_ONLY | ASSIGN_ONLY | BOTH:
                errors.append(where + ": unknown key")
            elif op in ("==", "!=") and key in ASSIGN_ONLY:
                errors.append(where + ": an assignment key used as a match (%s)" % op)
            elif op not in ("==", "!=") and key in MATCH_ONLY and key not in BOTH:
                errors.append(where + ": a match key used as an assignment (%s)" % op)
            if key in WITH_ATTRIBUTE and attr is None and key not in ("IMPORT", "RUN", "TEST"):
                errors.append(where + ": needs {attribute}")
            if key not in WITH_ATTRIBUTE and attr is not None:
                errors.append(where + ": takes no {attribute}")
            if key == "MODE" and not re.fullmatch(r"0?[0-7]{3,4}", value):
                errors.append(where + ": not an octal mode: %s" % value)
            if key in ("GROUP", "OWNER") and not re.fullmatch(r"[a-z_][a-z0-9_-]*", value):
                errors.append(where + ": not a name: %s" % value)
            if key == "LABEL":
                labels.add(value)
            if key == "GOTO":
                gotos.append((number, value))
            if sep == "" and line[pos:].strip():
                errors.append(where + ": items must be separated by commas")
                break
            if sep == "," and not line[pos:].strip():
                errors.append(where + ": a comma ends the rule")
    for number, label in gotos:
        if label not in labels:
            errors.append('%s:%d: GOTO "%s" has no LABEL in the file' % (path, number, label))
    if rules == 0:
        errors.append("%s: no rules" % path)
    return errors


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    errors = []
    for path in argv[1:]:
        errors += check(path)
    for e in errors:
        print(e)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
