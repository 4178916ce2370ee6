#!/usr/bin/env python3
"""Checks of tools/openapi-gen/gen.py that the generated C++ cannot show:
the totals checks, the naming rules and the refusal of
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
    # The fixture's own totals: 6 schema records and 2 parameter records.
    TOTALS = {"records": 8, "fields": 36, "enums": 1, "operations": 8,
              "methods": {"GET": 1, "POST": 4, "DELETE": 1, "PATCH": 1, "PUT": 1},
              "members": 11}

    def test_a_new_operation_is_generated_and_counted(self):
        doc = copy.deepcopy(FIXTURE)
        del doc["components"]["schemas"]["Empty"]
        widget = doc["paths"]["/v1/widgets/{id}"]
        widget["get"] = dict(copy.deepcopy(widget["delete"]), operationId="GetWidget")
        rc, out, err = run(doc)
        self.assertEqual((rc, err), (0, ""))
        self.assertEqual(out, "openapi-gen: 7 records (36 fields), 1 enumerations, 9 operations "
                              "(POST 4, GET 2, DELETE 1, PATCH 1, PUT 1), 12 ClientInterface members\n")

    def test_totals_name_each_difference(self):
        doc = copy.deepcopy(FIXTURE)
        self.assertEqual(gen.check_totals(gen.Model(doc), self.TOTALS), [])
        # One property and one operation method fewer than expected.
        del doc["components"]["schemas"]["Widget"]["properties"]["port"]
        doc["paths"]["/v1/widgets/{id}"]["get"] = doc["paths"]["/v1/widgets/{id}"].pop("delete")
        doc["paths"]["/v1/widgets/{id}"]["get"]["operationId"] = "GetWidget"
        self.assertEqual(gen.check_totals(gen.Model(doc), self.TOTALS), [
            "fields: the document gives 35, expected 36",
            "DELETE operations: the document gives 0, expected 1",
            "GET operations: the document gives 2, expected 1",
        ])

    def test_areas_name_each_difference(self):
        areas = {"widgets": {
            "records": {"Widget": 18, "Sample": 2},
            "operations": {"ListWidgets": ("GET", "/v1/widgets"), "CreateWidget": ("POST", "/v1/widgets")},
            "params": {"ListWidgetsParams": 8},
            "members": 3,
        }}
        self.assertEqual(gen.check_areas(gen.Model(FIXTURE), areas), [])
        doc = copy.deepcopy(FIXTURE)
        doc["paths"]["/v1/widgets"]["post"].pop("requestBody")
        del doc["components"]["schemas"]["Sample"]["properties"]["children"]
        self.assertEqual(gen.check_areas(gen.Model(doc), areas), [
            "widgets: record Sample has 1 fields, expected 2",
            "widgets: 2 ClientInterface members, expected 3",
        ])
        areas = {"other": {"records": {"Nothing": 1}, "operations": {"Gone": ("GET", "/v1/gone")},
                           "params": {}, "members": 0}}
        self.assertEqual(gen.check_areas(gen.Model(doc), areas), [
            "other: record Nothing is missing", "other: operation Gone is missing"])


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


class Unauthenticated(unittest.TestCase):
    """The operations the unauthenticated client calls must not ask for a
    token, whether by their own security or the document's."""

    def setUp(self):
        self.saved = gen.UNAUTHENTICATED
        gen.UNAUTHENTICATED = ("CreateWidget", "SpinWidget", "NotInTheDocument")

    def tearDown(self):
        gen.UNAUTHENTICATED = self.saved

    @staticmethod
    def op(doc, op_id):
        for item in doc["paths"].values():
            for o in item.values():
                if isinstance(o, dict) and o.get("operationId") == op_id:
                    return o
        raise KeyError(op_id)

    def test_each_declares_no_security(self):
        doc = copy.deepcopy(FIXTURE)
        doc["security"] = [{"bearerAuth": []}]
        doc["components"]["securitySchemes"] = {"bearerAuth": {"type": "http", "scheme": "bearer"}}
        self.op(doc, "SpinWidget")["security"] = [{"bearerAuth": []}]
        rc, _, err = run(doc)
        self.assertEqual(rc, 1)
        self.assertIn("CreateWidget (POST /v1/widgets) is called without a token, but the document's global "
                      "security asks for [{'bearerAuth': []}]: declare `security: []`", err)
        self.assertIn("SpinWidget (POST /v1/widgets/{id}:spin) is called without a token, but its security asks for",
                      err)
        self.assertNotIn("NotInTheDocument", err)
        # Another operation may ask for the token: only the listed ones are held.
        for n in ("CreateWidget", "SpinWidget"):
            self.op(doc, n)["security"] = []
        self.assertEqual(run(doc)[0], 0)
        # Without a global requirement, an operation without its own asks for nothing.
        del self.op(doc, "CreateWidget")["security"]
        del doc["security"]
        self.assertEqual(run(doc)[0], 0)

    def test_the_real_document_keeps_the_rule(self):
        gen.UNAUTHENTICATED = self.saved
        with open(os.path.join(SOURCE, "api", "openapi.yaml"), encoding="utf-8") as f:
            doc = yaml.safe_load(f)
        self.assertEqual(gen.check_unauthenticated(doc, gen.Model(doc)), [])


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
        # A secret is a record's text: the decoder tells the run of nothing else.
        password = {"type": "string", "format": "password"}
        self.refused(lambda d: s(d)["Widget"]["properties"].update(x={"type": "array", "items": password}),
                     "Widget.properties.x.items: format password marks a record's string property only")
        self.refused(lambda d: s(d)["Widget"]["properties"].update(
            x={"type": "array", "format": "password", "items": {"type": "string"}}),
                     "Widget.properties.x: format password marks a record's string property only")
        self.refused(lambda d: d["paths"]["/v1/widgets"]["get"]["parameters"].append(
            {"name": "key", "in": "query", "schema": password}), "format password marks a record's string")


class Areas(unittest.TestCase):
    def test_an_area_is_the_first_path_segment_after_the_version(self):
        for path, area in [("/v1/auth/tokens/{id}/rotate", "auth"), ("/v1/widgets/{id}:spin", "widgets"),
                           ("/v1/widgets:batch", "widgets"), ("/v1/openapi.json", "openapi.json"),
                           ("/health", "health"), ("/v2/label-definitions", "label-definitions")]:
            self.assertEqual(gen.area_of_path(path), area, path)
        for path in ("/v1/{id}", "/v1", "/"):
            with self.assertRaises(gen.GenError, msg=path):
                gen.area_of_path(path)

    def test_a_type_lives_with_the_one_area_that_reaches_it(self):
        m = gen.Model(FIXTURE)
        self.assertEqual(list(m.areas), ["widgets", "nodes"])
        self.assertEqual([a.cls for a in m.areas.values()], ["WidgetsApi", "NodesApi"])
        self.assertEqual([op.op_id for op in m.areas["nodes"].operations], ["PostNodeLogs", "PostNodeSamples"])
        # Through a response, a body, a query parameter, a record's field, an
        # inline record; Sample by both areas, Empty by none.
        for name, home in [("WidgetList", "widgets"), ("Widget", "widgets"), ("WidgetState", "widgets"),
                           ("WidgetPatch", "widgets"), ("Widget_Proof", "widgets"),
                           ("ListWidgetsParams", "widgets"), ("PostNodeLogsParams", "nodes"),
                           ("Sample", None), ("Empty", None)]:
            self.assertEqual(m.home[name], home, name)

    def test_what_a_common_record_holds_is_common(self):
        doc = copy.deepcopy(FIXTURE)
        # Empty, which no operation reaches, now holds WidgetPatch; PostNodeLogs
        # answers with a WidgetList, which holds Widget and its enumeration.
        doc["components"]["schemas"]["Empty"]["properties"] = {
            "patch": {"type": "array", "items": {"$ref": "#/components/schemas/WidgetPatch"}}}
        doc["paths"]["/v1/nodes/{nodeId}/logs"]["post"]["responses"]["202"]["content"] = {
            "application/json": {"schema": {"$ref": "#/components/schemas/WidgetList"}}}
        m = gen.Model(doc)
        for name in ("WidgetPatch", "WidgetList", "Widget", "Widget_Proof", "WidgetState"):
            self.assertIsNone(m.home[name], name)
        self.assertEqual(m.home["ListWidgetsParams"], "widgets")

    def test_headers_hold_their_areas_types(self):
        with tempfile.TemporaryDirectory() as d:
            gen.generate(FIXTURE, d)
            text = {}
            for n in os.listdir(d):
                with open(os.path.join(d, n), encoding="utf-8") as f:
                    text[n] = f.read()
        for name, header in [("struct Widget {", "area_widgets.gen.h"), ("struct Sample {", "common.gen.h"),
                             ("struct WidgetState :", "area_widgets.gen.h"),
                             ("struct PostNodeLogsParams {", "area_nodes.gen.h"),
                             ("class NodesApi {", "area_nodes.gen.h"),
                             ("NewPostNodeSamplesRequest(", "area_nodes.gen.h")]:
            self.assertEqual([n for n in text if n.endswith(".h") and name in text[n]], [header], name)
        self.assertNotIn('#include "pkg/openapi/v1/client/area_', text["common.gen.h"])
        self.assertIn('#include "pkg/openapi/v1/client/common.gen.h"', text["area_nodes.gen.h"])
        self.assertNotIn("area_widgets", text["area_nodes.gen.h"])

    def test_areas_giving_one_name_fail(self):
        # "node-s" and "node_s" give one class; "nodeS" and the fixture's
        # "nodes" one file, on a file system that ignores case too.
        for paths, text in [(["/v1/node-s", "/v1/node_s"], "name NodeSApi is both"),
                            (["/v1/nodeS"], "give one file name")]:
            doc = copy.deepcopy(FIXTURE)
            for i, path in enumerate(paths):
                doc["paths"][path] = {"delete": {"operationId": f"DeleteOther{i}",
                                                 "responses": {"204": {"description": "OK"}}}}
            rc, _, err = run(doc)
            self.assertEqual(rc, 1, paths)
            self.assertIn(text, err)


class Outputs(unittest.TestCase):
    def test_unchanged_files_keep_their_time(self):
        with tempfile.TemporaryDirectory() as d:
            gen.generate(FIXTURE, d)
            path = os.path.join(d, "common.gen.h")
            os.utime(path, (1, 1))
            gen.generate(FIXTURE, d)
            self.assertEqual(os.stat(path).st_mtime, 1)

    def test_the_listed_outputs_are_the_written_files(self):
        with tempfile.TemporaryDirectory() as d:
            spec = os.path.join(d, "api.yaml")
            with open(spec, "w", encoding="utf-8") as f:
                yaml.safe_dump(FIXTURE, f)
            out = os.path.join(d, "out")
            listed = io.StringIO()
            with contextlib.redirect_stdout(listed):
                self.assertEqual(gen.main(["--spec", spec, "--out", out, "--operation-shards", "3", "--list-outputs"]), 0)
            self.assertFalse(os.path.exists(out))
            with contextlib.redirect_stdout(io.StringIO()):
                self.assertEqual(gen.main(["--spec", spec, "--out", out, "--operation-shards", "3"]), 0)
            self.assertEqual(sorted(listed.getvalue().strip().split(";")), sorted(os.listdir(out)))
            self.assertIn("area_nodes.gen.h", os.listdir(out))
            self.assertIn("operations_2.gen.cpp", os.listdir(out))
            self.assertNotIn("operations_3.gen.cpp", os.listdir(out))
            # The client and its interface only: no test double is generated.
            self.assertEqual([n for n in os.listdir(out) if "mock" in n], [])
            for n in os.listdir(out):
                with open(os.path.join(out, n), encoding="utf-8") as f:
                    self.assertNotIn("gmock", f.read(), n)


if __name__ == "__main__":
    unittest.main()
