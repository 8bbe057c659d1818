"""Checks OPDS 2.0 answers against the schema beside this file.

Usage: check_opds2.py SCHEMA KIND=FILE...  (KIND names a definition of the schema). Prints one
line per answer that breaks a rule and exits 1 when any does."""
import json
import sys

import jsonschema

schema = json.load(open(sys.argv[1], encoding="utf-8"))
failed = False
for argument in sys.argv[2:]:
    kind, path = argument.split("=", 1)
    answer = json.load(open(path, encoding="utf-8"))
    root = dict(schema)
    root["$ref"] = "#/$defs/" + kind
    validator = jsonschema.Draft202012Validator(
        root, format_checker=jsonschema.Draft202012Validator.FORMAT_CHECKER)
    for error in validator.iter_errors(answer):
        failed = True
        where = "/".join(str(p) for p in error.absolute_path)
        print(f"{path} ({kind}) at /{where}: {error.message}")
sys.exit(1 if failed else 0)
