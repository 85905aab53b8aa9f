#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Holds report documents to the published JSON Schemas.

usage: validate_documents.py SCHEMA-DIR FILE...

Each FILE is either a report document, or a broker subscriber's record with
one "TOPIC DOCUMENT" line per message. Prints one line per document that does
not validate (or is not JSON) and exits 1 if there was any.
"""
import json
import pathlib
import sys

from jsonschema import Draft202012Validator


def load_schemas(folder):
    store = {}
    for path in sorted(pathlib.Path(folder).glob("*.schema.json")):
        schema = json.loads(path.read_text())
        Draft202012Validator.check_schema(schema)
        store[schema["$id"]] = schema
    return store


def make_validator(root, store):
    try:
        # Newer releases resolve references through a registry...
        from referencing import Registry, Resource
    except ImportError:
        # ...Debian 12's through a resolver.
        from jsonschema.validators import RefResolver
        return Draft202012Validator(root, resolver=RefResolver(root["$id"], root, store=store))
    registry = Registry().with_resources((uri, Resource.from_contents(s)) for uri, s in store.items())
    return Draft202012Validator(root, registry=registry)


def documents(path):
    text = pathlib.Path(path).read_text(errors="replace")
    stripped = text.lstrip()
    if stripped.startswith("{"):
        yield path, stripped
        return
    for number, line in enumerate(text.splitlines(), 1):
        if not line.strip():
            continue
        _topic, _, body = line.partition(" ")
        yield f"{path}:{number}", body


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    store = load_schemas(argv[0])
    root = next(s for s in store.values() if s["$id"].endswith("/report.schema.json"))
    validator = make_validator(root, store)
    bad = 0
    count = 0
    for name in argv[1:]:
        for where, body in documents(name):
            count += 1
            try:
                doc = json.loads(body)
            except ValueError as e:
                print(f"{where}: not JSON: {e}")
                bad += 1
                continue
            errors = sorted(validator.iter_errors(doc), key=lambda e: list(e.absolute_path))
            for e in errors[:5]:
                at = "/".join(str(p) for p in e.absolute_path) or "(document)"
                print(f"{where}: {at}: {e.message[:300]}")
            bad += 1 if errors else 0
    print(f"{count} documents, {bad} invalid")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
