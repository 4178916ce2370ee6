#!/usr/bin/env python3
"""Checks of tools/openapi-gen/gen.py that the generated C++ cannot show:
the totals checks that fail the build, the naming rules and the refusal of
shapes the generator does not know."""

import contextlib
import copy
import io
import os
import sys
import tempfile
import unittest

import yaml

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.environ.get("ONDRIK_SOURCE_DIR", os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "tools", "openapi-gen"))

import gen  # noqa: E402

with open(os.path.join(HERE, "fixture.yaml"), encoding="utf-8") as f:
    FIXTURE = yaml.safe_load(f)


def run(doc, *args):
    """Runs the generator's main on `doc`; returns (status, stdout, stderr)."""
    with tempfile.TemporaryDirectory() as d:
        spec = os.path.join(d, "api.yaml")
        with open(spec, "w", encoding="utf-8") as f:
            yaml.safe_dump(doc, f)
        out, err = io.StringIO(), io.StringIO()
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
            rc = gen.main(["--spec", spec, "--out", os.path.join(d, "out"), *args])
        return rc, out.getvalue(), err.getvalue()


class Totals(unittest.TestCase):
    def setUp(self):
        self.saved = copy.deepcopy(gen.COMPLETE), copy.deepcopy(gen.SLICES)
        # The fixture's own totals: 6 schema records and 2 parameter records.
        gen.COMPLETE.clear()
        gen.COMPLETE.update({"records": 8, "fields": 35, "enums": 1, "operations": 8,
                             "methods": {"GET": 1, "POST": 4, "DELETE": 1, "PATCH": 1, "PUT": 1},
                             "members": 11})
        gen.SLICES.clear()

    def tearDown(self):
        gen.COMPLETE.clear()
        gen.COMPLETE.update(self.saved[0])
        gen.SLICES.clear()
        gen.SLICES.update(self.saved[1])

    def test_counts_are_only_printed_until_the_document_is_complete(self):
        doc = copy.deepcopy(FIXTURE)
        del doc["components"]["schemas"]["Empty"]
        rc, out, _ = run(doc)
        self.assertEqual(rc, 0)
        self.assertIn("7 records (35 fields), 1 enumerations, 8 operations", out)
        self.assertIn("11 ClientInterface members (not marked complete", out)

    def test_complete_document_is_held_to_the_totals(self):
        doc = copy.deepcopy(FIXTURE)
        doc["info"]["x-complete"] = True
        self.assertEqual(run(doc)[0], 0)
        # One property and one operation method fewer than expected.
        del doc["components"]["schemas"]["Widget"]["properties"]["port"]
        doc["paths"]["/v1/widgets/{id}"]["get"] = doc["paths"]["/v1/widgets/{id}"].pop("delete")
        doc["paths"]["/v1/widgets/{id}"]["get"]["operationId"] = "GetWidget"
        rc, _, err = run(doc)
        self.assertEqual(rc, 1)
        self.assertIn("fields: the document gives 34, expected 35", err)
        self.assertIn("DELETE operations: the document gives 0, expected 1", err)
        self.assertIn("GET operations: the document gives 2, expected 1", err)
        # --check none prints only.
        self.assertEqual(run(doc, "--check", "none")[0], 0)

    def test_an_area_is_checked_once_any_of_its_names_is_present(self):
        gen.SLICES["widgets"] = {
            "records": {"Widget": 18, "Sample": 2},
            "operations": {"ListWidgets": ("GET", "/v1/widgets"), "CreateWidget": ("POST", "/v1/widgets")},
            "params": {"ListWidgetsParams": 8},
            "members": 3,
        }
        self.assertEqual(run(FIXTURE)[0], 0)
        doc = copy.deepcopy(FIXTURE)
        doc["paths"]["/v1/widgets"]["post"].pop("requestBody")
        del doc["components"]["schemas"]["Sample"]["properties"]["children"]
        rc, _, err = run(doc)
        self.assertEqual(rc, 1)
        self.assertIn("widgets: record Sample has 1 fields, expected 2", err)
        self.assertIn("widgets: 2 ClientInterface members, expected 3", err)
        # An area none of whose names is in the document is not checked.
        gen.SLICES["other"] = {"records": {"Nothing": 1}, "operations": {}, "params": {}, "members": 0}
        gen.SLICES.pop("widgets")
        self.assertEqual(run(doc)[0], 0)


class Names(unittest.TestCase):
    def test_field_names(self):
        for key, name in [("cloud_credential_id", "CloudCredentialId"), ("id", "Id"),
                          ("kubeconfig_b64", "KubeconfigB64"), ("Last-Event-ID", "LastEventID"),
                          ("X-Korvane-Sent-At", "XKorvaneSentAt"), ("mesh_cidr", "MeshCidr")]:
            self.assertEqual(gen.field_name(key), name)

    def test_member_constants(self):
        self.assertEqual(gen.pascal("pending-approval"), "PendingApproval")
        self.assertEqual(gen.pascal("urn:ietf:params:oauth:grant-type:jwt-bearer"),
                         "UrnIetfParamsOauthGrantTypeJwtBearer")
        self.assertEqual(gen.pascal("P0"), "P0")

    def test_colliding_constants_fail(self):
        doc = copy.deepcopy(FIXTURE)
        doc["components"]["schemas"]["WidgetState"]["enum"] += ["pending_approval"]
        rc, _, err = run(doc)
        self.assertEqual(rc, 1)
        self.assertIn("WidgetStatePendingApproval", err)


class Refusals(unittest.TestCase):
    def refused(self, mutate, text):
        doc = copy.deepcopy(FIXTURE)
        mutate(doc)
        rc, _, err = run(doc)
        self.assertEqual(rc, 1, err)
        self.assertIn(text, err)

    def test_unknown_shapes_stop_the_build(self):
        s = lambda d: d["components"]["schemas"]  # noqa: E731
        self.refused(lambda d: s(d)["Widget"]["properties"].update(x={"type": "string", "enum": ["a"]}),
                     "inline enumeration")
        self.refused(lambda d: s(d)["Widget"]["properties"].update(x={"$ref": "#/components/schemas/Nope"}),
                     "unknown schema Nope")
        self.refused(lambda d: s(d)["Widget"]["properties"].update(x={"type": "integer", "format": "int16"}),
                     "unknown integer format")
        self.refused(lambda d: s(d)["Widget"]["required"].append("nope"), "required key 'nope'")
        self.refused(lambda d: s(d)["Widget"]["properties"].update(desc={"type": "string"}), "clashes")
        self.refused(lambda d: d["paths"]["/v1/widgets/{id}"]["delete"]["parameters"].clear(),
                     "placeholder {id} has no path parameter")
        self.refused(lambda d: d["paths"]["/v1/widgets/{id}"]["patch"].update(operationId="ListWidgets"),
                     "used twice")
        self.refused(lambda d: s(d).update(Loop={"type": "object", "required": ["self"],
                                                 "properties": {"self": {"$ref": "#/components/schemas/Loop"}}}),
                     "records hold each other by value")


class Outputs(unittest.TestCase):
    def test_unchanged_files_keep_their_time(self):
        with tempfile.TemporaryDirectory() as d:
            gen.generate(FIXTURE, d)
            path = os.path.join(d, "types.gen.h")
            os.utime(path, (1, 1))
            gen.generate(FIXTURE, d)
            self.assertEqual(os.stat(path).st_mtime, 1)
            self.assertEqual(sorted(os.listdir(d)), sorted(gen.output_names(4, 4)))


if __name__ == "__main__":
    unittest.main()
