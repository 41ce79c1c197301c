#!/usr/bin/env python3
"""Writes the bash completion of velcor-cli from the program's own --help.

usage: make-completion.py VELCOR_CLI JOB_OPTIONS TEMPLATE OUT

The commands are the entries of the "commands:" list; the options are every
--word the help text names; an option takes a value when the help shows one
after it (an upper-case placeholder such as FILE or MS, a number, or choices
such as on|off). JOB_OPTIONS adds every option control ("--flag<TAB>value" or
"--flag<TAB>switch", from velcor-job-options list): a switch may be followed
by on or off. An option the help shows with a fixed set of values
("--outcome ok|fail", "--voltage 3.3|5.0") offers exactly those, in the form
the help writes them (@CHOICES@, case entries). The template's @COMMANDS@,
@OPTIONS@, @VALUE_OPTIONS@ and @SWITCHES@ are replaced too; everything else
(what to offer for a file, a port, a part) is in the template.
"""
import re
import subprocess
import sys


def parse(help_text):
    commands = []
    in_commands = False
    for line in help_text.splitlines():
        if line.strip() == "commands:":
            in_commands = True
            continue
        if in_commands:
            m = re.match(r"^  ([a-z][a-z0-9-]*)\s", line)
            if m:
                commands.append(m.group(1))
            elif line.strip() == "" and commands:
                in_commands = False
    options, takes_value = [], set()
    for m in re.finditer(r"(--[a-z][a-z0-9-]*)(?:[ =]([^\s,\]]+))?", help_text):
        name, value = m.group(1), m.group(2) or ""
        if name not in options:
            options.append(name)
        if value and not value.startswith("-") and (re.match(r"[A-Z0-9]", value) or "|" in value):
            takes_value.add(name)
    choices = {}
    for m in re.finditer(r"(--[a-z][a-z0-9-]*)[ =]([A-Za-z0-9./]+(?:\|[A-Za-z0-9./]+)+)(?![A-Za-z0-9./|])", help_text):
        choices.setdefault(m.group(1), m.group(2).split("|"))
    for extra in ("--help", "--version"):
        if extra not in options:
            options.append(extra)
    return commands, sorted(options), sorted(takes_value), choices


def read_job_options(path):
    values, switches = set(), set()
    with open(path, encoding="utf-8") as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) != 2 or not parts[0].startswith("--"):
                continue
            (values if parts[1] == "value" else switches).add(parts[0])
    return values, switches


def main(argv):
    if len(argv) != 5:
        sys.stderr.write(__doc__)
        return 2
    cli, job_options, template, out = argv[1:]
    help_text = subprocess.run([cli, "--help"], check=True, capture_output=True, text=True).stdout
    commands, options, values, choices = parse(help_text)
    if not commands or not options:
        sys.stderr.write("make-completion.py: no commands or options found in %s --help\n" % cli)
        return 1
    job_values, switches = read_job_options(job_options)
    if not job_values and not switches:
        sys.stderr.write("make-completion.py: no option controls in %s\n" % job_options)
        return 1
    # The option-control table decides which of its flags take a value.
    values = sorted((set(values) - switches) | job_values)
    switches = sorted(switches)
    options = sorted(set(options) | job_values | set(switches))
    with open(template, encoding="utf-8") as f:
        text = f.read()
    choice_cases = "".join(
        '        %s)\n            COMPREPLY=($(compgen -W "%s" -- "$cur"))\n            return ;;\n'
        % (name, " ".join(words)) for name, words in sorted(choices.items()))
    text = (text.replace("@CHOICES@\n", choice_cases)
                .replace("@COMMANDS@", " ".join(commands))
                .replace("@OPTIONS@", " ".join(options))
                .replace("@VALUE_OPTIONS@", " ".join(values))
                .replace("@SWITCHES@", " ".join(switches)))
    with open(out, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
