#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the data dictionary of the report documents from their schemas.

usage: data_dictionary.py [--root DIR] [--output FILE | --check]

Reads schemas/*.schema.json and the example documents docs/examples/*.json
(one per category, taken from a simulated day) and writes
docs/data-dictionary.md. --check writes nothing: it fails when the committed
dictionary differs from what the schemas give, or when a schema's policy key
differs from the daemon's category table. Standard library only.
"""
import argparse
import json
import pathlib
import re
import sys

REGENERATE = "python3 scripts/data_dictionary.py"
GROUP_NAMES = {
    0: "boot (once per boot)",
    1: "daily (state and configuration)",
    2: "alarms and firmware",
    3: "Wi-Fi analytics",
    4: "envelope only (analytics off)",
    6: "events dropped in by other programs",
}


class Schemas:
    def __init__(self, folder):
        self.by_file = {}
        for path in sorted(folder.glob("*.schema.json")):
            self.by_file[path.name] = json.loads(path.read_text(encoding="utf-8"))

    def resolve(self, node, home):
        """The node with its $ref followed (local keys win); and the file it lies in."""
        seen = 0
        while "$ref" in node and seen < 20:
            seen += 1
            ref = node["$ref"]
            target_file, _, pointer = ref.partition("#")
            target_home = target_file or home
            target = self.by_file[target_home]
            for part in [p for p in pointer.split("/") if p]:
                target = target[part]
            merged = dict(target)
            merged.update({k: v for k, v in node.items() if k != "$ref"})
            if target_file and target_file != home and "$ref" not in target:
                merged["x-see"] = target.get("title", target_file)
            node, home = merged, target_home
        return node, home


def type_of(node):
    if "const" in node:
        return json_type(node["const"])
    if "enum" in node:
        return " or ".join(sorted({json_type(v) for v in node["enum"]}))
    t = node.get("type")
    if isinstance(t, list):
        return " or ".join(t)
    if t:
        return t
    if "oneOf" in node or "anyOf" in node:
        return "one of the variants below"
    return "any"


def json_type(value):
    if isinstance(value, bool):
        return "boolean"
    if isinstance(value, int):
        return "integer"
    if isinstance(value, float):
        return "number"
    if isinstance(value, str):
        return "string"
    if value is None:
        return "null"
    return "array" if isinstance(value, list) else "object"


def code(value):
    return "`" + json.dumps(value, ensure_ascii=False) + "`"


def allowed(node):
    parts = []
    if "const" in node:
        parts.append("always " + code(node["const"]))
    if "enum" in node:
        parts.append("one of " + ", ".join(code(v) for v in node["enum"]))
    for key, label in (("minimum", "min"), ("maximum", "max"), ("exclusiveMinimum", "over"),
                       ("exclusiveMaximum", "under"), ("minLength", "min length"), ("maxLength", "max length"),
                       ("minItems", "min items"), ("maxItems", "max items"), ("minProperties", "min members")):
        if key in node:
            parts.append(f"{label} {node[key]}")
    if "pattern" in node:
        parts.append("pattern `" + node["pattern"] + "`")
    if "format" in node:
        parts.append("format " + node["format"])
    return "; ".join(parts)


def cell(text):
    return str(text).replace("|", "\\|").replace("\n", " ")


def rows(schemas, node, home, path, required, out):
    """The row of one member, then those of what it holds."""
    node, home = schemas.resolve(node, home)
    notes = node.get("description", "")
    if node.get("x-see"):
        notes = (notes + " " if notes else "") + f"See {node['x-see']}."
    out.append({
        "path": path,
        "type": type_of(node),
        "unit": node.get("x-unit", ""),
        "allowed": allowed(node),
        "required": required,
        "pseudonymized": bool(node.get("x-pseudonymized")),
        "description": notes,
    })
    if not node.get("x-see"):
        children(schemas, node, home, path, out)


def variant_label(node):
    for name, member in node.get("properties", {}).items():
        if "const" in member:
            return f"({name}={json.dumps(member['const'])})"
    return ""


def children(schemas, node, home, path, out):
    """Rows of the members of an object, the items of an array and each variant's."""
    for variant_key in ("oneOf", "anyOf"):
        for variant in node.get(variant_key, []):
            vnode, vhome = schemas.resolve(variant, home)
            children(schemas, vnode, vhome, path + variant_label(vnode), out)
    required = set(node.get("required", []))
    for name, member in node.get("properties", {}).items():
        rows(schemas, member, home, f"{path}.{name}" if path else name, name in required, out)
    items = node.get("items")
    if isinstance(items, dict):
        inode, ihome = schemas.resolve(items, home)
        if any(k in inode for k in ("properties", "oneOf", "anyOf")):
            children(schemas, inode, ihome, path + "[]", out)
        else:
            rows(schemas, inode, ihome, path + "[]", True, out)


def member_rows(schemas, schema, home):
    out = []
    children(schemas, schema, home, "", out)
    return out


def groups_of(report):
    """Category -> report groups (eventType) that may carry it."""
    carried = {}
    for rule in report.get("allOf", []):
        condition = rule.get("if", {}).get("$ref", "")
        number = int(re.sub(r"\D", "", condition.rpartition("/")[2]) or -1)
        names = rule.get("then", {}).get("propertyNames", {}).get("enum", [])
        for name in names:
            carried.setdefault(name, []).append(number)
    return carried


def load_examples(folder):
    examples = {}
    for path in sorted(folder.glob("*.json")):
        examples[path.stem] = json.loads(path.read_text(encoding="utf-8"))
    return examples


def member_table(lines, members):
    lines.append("| member | type | unit | allowed values | required | description |")
    lines.append("|---|---|---|---|---|---|")
    for m in members:
        description = m["description"]
        if m["pseudonymized"]:
            description = "**Pseudonymized** with --pseudonymize-key. " + description
        lines.append("| " + " | ".join([
            "`" + m["path"] + "`", cell(m["type"]), cell(m["unit"]), cell(m["allowed"]),
            "yes" if m["required"] else "no", cell(description.strip())]) + " |")


def render(root):
    schemas = Schemas(root / "schemas")
    report = schemas.by_file["report.schema.json"]
    envelope = schemas.by_file["envelope.schema.json"]
    carried = groups_of(report)
    examples = load_examples(root / "docs" / "examples")

    lines = [
        "# Data dictionary of the report documents",
        "",
        f"Generated from `schemas/` by `{REGENERATE}`; do not edit by hand. The",
        "examples are documents a subscriber of the broker received in a simulated day",
        "(`docs/examples/`; its README.md says where each came from).",
        "",
        report.get("description", ""),
        "",
        "## Report groups",
        "",
        "| eventType | group | categories |",
        "|---|---|---|",
    ]
    by_group = {}
    for name, numbers in carried.items():
        for n in numbers:
            by_group.setdefault(n, []).append(name)
    for n in sorted(GROUP_NAMES):
        names = [x for x in by_group.get(n, []) if x != "routerHardware"]
        if n == 6:
            names = ["any event, under its writer's name"]
        lines.append(f"| {n} | {GROUP_NAMES[n]} | {', '.join(names) or '(the envelope alone)'} |")
    lines += ["", "## Categories", "", "| category | group | policy key of its interval | when it is sent |",
              "|---|---|---|---|"]
    categories = [k for k in report["properties"] if k != "routerHardware"]
    for name in categories:
        schema, _ = schemas.resolve(report["properties"][name], "report.schema.json")
        policy = schema.get("x-policy-key")
        lines.append(f"| [{name}](#{name.lower()}) | {', '.join(str(g) for g in carried.get(name, []))} | "
                     f"{'`' + policy + '`' if policy else '-'} | {cell(schema.get('x-sent', ''))} |")
    lines += ["", "Intervals are set in minutes by the policy file `ZAD_Policy.json` under the key named.", ""]

    sections = [("routerHardware", envelope, "envelope.schema.json")]
    for name in categories:
        ref = report["properties"][name]["$ref"]
        sections.append((name, schemas.by_file[ref], ref))
    sections.append(("event", schemas.by_file["event.schema.json"], "event.schema.json"))
    for name, schema, home in sections:
        lines += [f"## {name}", "", f"Schema: `schemas/{home}`.", ""]
        if schema.get("description"):
            lines += [schema["description"], ""]
        if name == "routerHardware":
            lines += ["Carried by: every document.", ""]
        elif name == "event":
            lines += ["Carried by report group 6, under its writer's name; no interval: it goes out in the "
                      "pass after it was dropped in.", ""]
        else:
            lines.append("Carried by report group: " + ", ".join(str(g) for g in carried.get(name, [])) + ".")
            policy = schema.get("x-policy-key")
            lines.append("Interval: " + (f"policy key `{policy}`." if policy else "no policy key.") +
                         (" " + schema["x-sent"] if schema.get("x-sent") else ""))
            lines.append("")
        members = member_rows(schemas, schema, home)
        hidden = [m["path"] for m in members if m["pseudonymized"]]
        if hidden:
            lines += ["Pseudonymized with `--pseudonymize-key`: " + ", ".join(f"`{p}`" for p in hidden) + ".", ""]
        lines.append(f"Type: {type_of(schema)}" + (f" ({allowed(schema)})" if allowed(schema) else "") + ".")
        lines.append("")
        if members:
            member_table(lines, members)
            lines.append("")
        lines += ["Example:", ""]
        example = examples.get(name)
        if example is None:
            lines += ["No example in the default day.", ""]
        else:
            lines += ["```json", json.dumps(example, indent=2, ensure_ascii=False), "```", ""]
    return "\n".join(lines).rstrip("\n") + "\n"


def daemon_policy_keys(root):
    """Category -> policy key of its row in the daemon's table (None without one)."""
    policy_h = (root / "daemon" / "config" / "policy.h").read_text()
    names = dict(re.findall(r"\{(k\w+), \"(\w+)\"\}", policy_h))
    rows_found = {}
    for header in sorted((root / "daemon" / "reports").glob("*.h")):
        text = re.sub(r"\s+", " ", header.read_text())
        for key, rest in re.findall(r"category\(kGroup\w+, \"(\w+)\", \w+\)((?: ?\.\w+\([^)]*\))*)", text):
            entry = re.search(r"\.(?:on_interval|policy_entry)\((k\w+)\)", rest)
            rows_found[key] = names.get(entry.group(1)) if entry else None
    return rows_found


def check_policy_keys(root):
    schemas = Schemas(root / "schemas")
    report = schemas.by_file["report.schema.json"]
    problems = []
    rows_found = daemon_policy_keys(root)
    for name, ref in report["properties"].items():
        if name == "routerHardware":
            continue
        schema = schemas.by_file[ref["$ref"]]
        if name not in rows_found:
            problems.append(f"{name}: no row in the daemon's category table")
        elif schema.get("x-policy-key") != rows_found[name]:
            problems.append(f"{name}: the schema says policy key {schema.get('x-policy-key')!r}, "
                            f"the daemon's row {rows_found[name]!r}")
    return problems


def marked_members(root):
    """(category, member path) of every member a schema marks x-pseudonymized."""
    schemas = Schemas(root / "schemas")
    report = schemas.by_file["report.schema.json"]
    marked = set()
    for name, ref in report["properties"].items():
        home = ref["$ref"]
        for m in member_rows(schemas, schemas.by_file[home], home):
            if m["pseudonymized"]:
                marked.add((name, m["path"]))
    return marked


def check_pseudonymized(root):
    """The schemas' marks against the daemon's table of replaced members."""
    text = (root / "daemon" / "reports" / "pseudonym.cpp").read_text()
    table = {(c, f"{a}[].{m}") for c, a, m in re.findall(r'\{"(\w+)", "(\w+)", "(\w+)", PseudonymKind', text)}
    marked = marked_members(root)
    problems = [f"{c}: {p} is replaced by the daemon but not marked x-pseudonymized" for c, p in sorted(table - marked)]
    problems += [f"{c}: {p} is marked x-pseudonymized but the daemon leaves it" for c, p in sorted(marked - table)]
    if not table:
        problems.append("no pseudonymized member found in daemon/reports/pseudonym.cpp")
    return problems


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=str(pathlib.Path(__file__).resolve().parent.parent))
    parser.add_argument("--output")
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args(argv)
    root = pathlib.Path(args.root)
    text = render(root)
    committed = root / "docs" / "data-dictionary.md"
    if args.check:
        problems = check_policy_keys(root) + check_pseudonymized(root)
        for p in problems:
            print(p, file=sys.stderr)
        if not committed.exists() or committed.read_text(encoding="utf-8") != text:
            print(f"{committed} is older than the schemas or the examples; regenerate it with: {REGENERATE}",
                  file=sys.stderr)
            return 1
        return 1 if problems else 0
    pathlib.Path(args.output or committed).write_text(text, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
