#!/usr/bin/env python3
"""Checks the project schema against the projects that document it: the
example in docs/project-format.md and every file in examples/projects/.
Exit 77 (skipped) when the jsonschema module is missing."""
import glob
import json
import os
import re
import sys

try:
    import jsonschema
except ImportError:
    print("python3-jsonschema is not installed")
    sys.exit(77)

root = sys.argv[1]
schema = json.load(open(os.path.join(root, "docs", "project.schema.json")))
jsonschema.Draft202012Validator.check_schema(schema)
validator = jsonschema.Draft202012Validator(schema)

projects = {}
text = open(os.path.join(root, "docs", "project-format.md")).read()
for number, block in enumerate(re.findall(r"```json\n(.*?)```", text, re.S)):
    projects["docs/project-format.md, example %d" % (number + 1)] = json.loads(block)
for path in sorted(glob.glob(os.path.join(root, "examples", "projects", "*.json"))):
    projects[os.path.relpath(path, root)] = json.load(open(path))

failed = 0
for name, project in projects.items():
    for error in validator.iter_errors(project):
        print("%s: %s at /%s" % (name, error.message, "/".join(str(p) for p in error.path)))
        failed += 1
print("%d passed, %d failed" % (len(projects) - min(failed, len(projects)), failed))
sys.exit(1 if failed else 0)
