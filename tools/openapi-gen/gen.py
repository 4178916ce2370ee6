#!/usr/bin/env python3
"""Generates the korvane API client from the OpenAPI document.

Input: api/openapi.yaml (OpenAPI 3.0.3, written by the conventions of the
project's API document). Output, into --out: the records with their field
tables, the string enumerations, the parameter records, the request
builders, ClientInterface and Client.

The output is split by API area, the first path segment after the version
(/v1/domains/{id} is in "domains"): area_<area>.gen.h holds the types only
that area's operations reach, its builders and its interface <Area>Api;
common.gen.h what several areas (or none) reach and everything such a type
holds; client.gen.h ClientInterface (every area's interface, as virtual
bases) and Client. Code that includes one area's header only reaches the
area's part of a client with <Area>Api::of(client).

The generated code is data and one-line calls into the hand-written runtime
of pkg/openapi/v1/client (request.h, client_core.h); all logic lives there.
Files are rewritten only when their text changes, so an edit of the document
that leaves a file as it was recompiles nothing.

The run fails (exit status 1) when the document holds a shape the generator
does not know. It prints the counts of what it generated; the API's own
totals are the document's, checked by its test (tests/api), and
check_totals and check_areas compare a model with such tables.
"""

import argparse
import os
import re
import sys

import yaml

# The operations the unauthenticated client calls: login's device-code
# sign-in, sent without a bearer token. The document must say so of each
# (`security: []`), or a server or mock that follows it refuses the sign-in.
# A name missing from the document is left to the document's test, whose
# area tables name them.
UNAUTHENTICATED = ("PostAuthDeviceCode", "PostAuthDeviceToken")

# Headers of the codec and of the union, which other code provides.
CODEC_HEADER = "internal/platform/codec/codec.h"
UNION_HEADER = "pkg/openapi/v1/client/union.h"
ENUM_HEADER = "pkg/openapi/v1/client/enum_member.h"
RUNTIME_HEADERS = ["pkg/openapi/v1/client/client_core.h", "pkg/openapi/v1/client/request.h"]
DEFAULT_NAMESPACE = "ondrik::client"
# How the generated files include each other.
DEFAULT_INCLUDE_PREFIX = "pkg/openapi/v1/client"

HTTP_METHODS = ["get", "put", "post", "delete", "patch", "head", "options", "trace"]

# Runtime names the generated code uses; a namespace other than the client's
# own (the generator's test fixture) imports them.
RUNTIME_NAMES = [
    "ClientCore", "RequestEditorFn", "ClientOption", "Operation", "ParamDesc", "PathValue",
    "queryParam", "headerParam", "bindParams", "buildRequest", "buildRequestWithBody",
    "withJsonBody",
]

CPP_KEYWORDS = set("""
alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t
char32_t class compl concept const consteval constexpr constinit const_cast continue co_await
co_return co_yield decltype default delete do double dynamic_cast else enum explicit export
extern false float for friend goto if inline int long mutable namespace new noexcept not not_eq
nullptr operator or or_eq private protected public register reinterpret_cast requires return
short signed sizeof static static_assert static_cast struct switch template this thread_local
throw true try typedef typeid typename union unsigned using virtual void volatile wchar_t while
xor xor_eq
""".split())

# Argument names of the member shape; a path parameter never takes one.
RESERVED_ARGS = {"ctx", "params", "body", "contentType", "reqEditors", "server"}


class GenError(Exception):
    pass


# ---------------------------------------------------------------------------
# The model read from the document.

class Type:
    """A value type: kind is one of text, uuid, time, int64, int32, double,
    float, bool, bytes, list, map, object, any, enum, record, union."""

    # Kinds whose required form still tells unset (null) from empty.
    NULLABLE_KINDS = {"bytes", "list", "map", "object", "any"}

    def __init__(self, kind, elem=None, name=None):
        self.kind = kind
        self.elem = elem
        self.name = name

    def cpp(self, q=""):
        k = self.kind
        simple = {
            "text": "std::string", "uuid": "codec::Uuid", "time": "codec::Time",
            "int64": "std::int64_t", "int32": "std::int32_t", "double": "double",
            "float": "float", "bool": "bool", "bytes": "codec::Bytes",
            "object": "codec::JsonObject", "any": "codec::JsonValue",
        }
        if k in simple:
            return simple[k]
        if k == "list":
            return f"std::vector<{self.elem.cpp(q)}>"
        if k == "map":
            return f"std::map<std::string, {self.elem.cpp(q)}>"
        return q + self.name

    def refs(self):
        """Names of the records this type holds, and whether by list/map."""
        if self.kind == "record":
            return [(self.name, False)]
        if self.kind in ("list", "map"):
            return [(n, True) for n, _ in self.elem.refs()]
        return []


class Field:
    def __init__(self, key, name, type_, presence, secret=False):
        self.key = key            # JSON key, query key or header name
        self.name = name          # C++ member name
        self.type = type_
        self.presence = presence  # required | optional | nullable | three-state
        self.secret = secret      # a credential the client receives (format: password)

    def cpp(self, q=""):
        t = self.type.cpp(q)
        if self.presence == "three-state":
            return f"codec::Nullable<{t}>"
        if self.presence == "required" and self.type.kind not in Type.NULLABLE_KINDS:
            return t
        return f"std::optional<{t}>"

    def codec_presence(self):
        return {"required": "Required", "optional": "Optional", "nullable": "Nullable",
                "three-state": "Optional"}[self.presence]


class Record:
    def __init__(self, name, fields, is_params=False):
        self.name = name
        self.fields = fields
        self.is_params = is_params


class Enum:
    def __init__(self, name, members):
        self.name = name
        self.members = members
        self.constants = [name + pascal(m) for m in members]


class Param:
    def __init__(self, name, loc, type_, required, field_name):
        self.name = name
        self.loc = loc            # path | query | header
        self.type = type_
        self.required = required
        self.field_name = field_name


class Operation:
    def __init__(self, op_id, method, path):
        self.op_id = op_id
        self.method = method      # upper case
        self.path = path
        self.area = area_of_path(path)
        self.response_refs = []   # schema names the responses name
        self.path_params = []     # Param, in path order
        self.params = None        # Record <Op>Params or None
        self.param_list = []      # query and header Params in document order
        self.json_body = None     # Type of the typed body, or None
        self.raw_body = False     # has a WithBody member
        self.security = None      # the operation's own security list, None when it has none

    def members(self):
        out = []
        if self.json_body is not None:
            out.append(self.op_id)
        elif not self.raw_body:
            out.append(self.op_id)
        if self.raw_body:
            out.append(self.op_id + "WithBody")
        return out


def area_of_path(path):
    """The API area of a path: its first segment after the version ("/v1/auth/
    tokens/{id}" -> "auth"), without a custom method suffix (":spin")."""
    segs = [s for s in path.split("/") if s]
    if segs and re.fullmatch(r"v[0-9]+", segs[0]):
        segs = segs[1:]
    first = segs[0].split(":")[0] if segs else ""
    if not re.search(r"[A-Za-z0-9]", first) or "{" in first:
        raise GenError(f"paths.{path}: the path names no API area")
    return first


class Area:
    """The operations under one first path segment, with the records only they
    use: one header (area_<file>.gen.h) and one interface class (<Name>Api)."""

    def __init__(self, key):
        self.key = key
        self.file = re.sub(r"[^A-Za-z0-9]+", "_", key).strip("_").lower()
        self.cls = pascal(key) + "Api"
        self.operations = []


def pascal(text):
    """A member text as the tail of a constant name: pieces split at every
    character that is not a letter or digit, each with its first letter
    upper-cased ("pending-approval" -> "PendingApproval")."""
    pieces = [p for p in re.split(r"[^A-Za-z0-9]+", text) if p]
    if not pieces:
        raise GenError(f"enumeration member {text!r} gives no constant name")
    return "".join(p[0].upper() + p[1:] for p in pieces)


def type_names(t):
    """The enumeration, union and record names a type holds."""
    if t.kind in ("record", "enum", "union"):
        return [t.name]
    if t.kind in ("list", "map"):
        return type_names(t.elem)
    return []


def schema_refs(node):
    """Every $ref under a node of the document."""
    if isinstance(node, dict):
        for k, v in node.items():
            if k == "$ref" and isinstance(v, str):
                yield v
            else:
                yield from schema_refs(v)
    elif isinstance(node, list):
        for v in node:
            yield from schema_refs(v)


def field_name(key):
    """The naming rule of the data model: split at "_" and "-", upper-case the
    first letter of each piece, keep the others, join."""
    pieces = [p for p in re.split(r"[_-]", key) if p]
    name = "".join(p[0].upper() + p[1:] for p in pieces)
    if not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", name or ""):
        raise GenError(f"key {key!r} gives no usable field name; add x-field-name")
    return name


def cpp_arg_name(name):
    ident = re.sub(r"[^A-Za-z0-9_]", "_", name)
    if ident[:1].isdigit():
        ident = "_" + ident
    if ident in CPP_KEYWORDS or ident in RESERVED_ARGS:
        ident += "_"
    return ident


class Model:
    def __init__(self, doc):
        self.doc = doc
        self.schemas = (doc.get("components") or {}).get("schemas") or {}
        self.enums = {}
        self.records = {}        # schema records, document order
        self.unions = []
        self.operations = []
        self.params_records = []
        self.parent = {}         # inline record -> the record that holds it
        self._read_schemas()
        self._read_paths()
        self._place()

    # -- schemas ------------------------------------------------------------
    def _read_schemas(self):
        for name, s in self.schemas.items():
            where = f"components.schemas.{name}"
            if not isinstance(s, dict):
                raise GenError(f"{where}: not a mapping")
            if not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", name):
                raise GenError(f"{where}: the name is no C++ identifier")
            if "enum" in s:
                if s.get("type") != "string":
                    raise GenError(f"{where}: an enumeration must be of type string")
                members = [str(m) for m in s["enum"]]
                if len(set(members)) != len(members):
                    raise GenError(f"{where}: a member is listed twice")
                self.enums[name] = Enum(name, members)
            elif s.get("x-union"):
                self.unions.append(name)
        for name, s in self.schemas.items():
            if name in self.enums or name in self.unions:
                continue
            if s.get("type") != "object":
                raise GenError(f"components.schemas.{name}: only objects, string enumerations and "
                               f"the x-union are generated (type {s.get('type')!r})")
            self._read_record(name, s, f"components.schemas.{name}")

    def _read_record(self, name, s, where):
        props = s.get("properties") or {}
        required = s.get("required") or []
        for r in required:
            if r not in props:
                raise GenError(f"{where}: required key {r!r} is not a property")
        fields = []
        seen = set()
        for key, p in props.items():
            pw = f"{where}.properties.{key}"
            if not isinstance(p, dict):
                raise GenError(f"{pw}: not a mapping")
            fname = p.get("x-field-name") or field_name(str(key))
            if fname in seen:
                raise GenError(f"{pw}: field name {fname} is used twice in {name}")
            if fname == "Desc":
                raise GenError(f"{pw}: field name Desc clashes with the field table; add x-field-name")
            seen.add(fname)
            if p.get("type") == "object" and "properties" in p:
                inner = f"{name}_{fname}"
                if inner in self.schemas or inner in self.records:
                    raise GenError(f"{pw}: inline record name {inner} is taken")
                self._read_record(inner, p, pw)
                self.parent[inner] = name
                t = Type("record", name=inner)
            else:
                t = self.type_of(p, pw, secret_ok=True)
            nullable = bool(p.get("nullable"))
            if key in required:
                presence = "nullable" if nullable else "required"
            else:
                presence = "three-state" if nullable else "optional"
            secret = p.get("format") == "password"
            if secret and t.kind != "text":
                raise GenError(f"{pw}: format password marks a record's string property only")
            fields.append(Field(str(key), fname, t, presence, secret=secret))
        self.records[name] = Record(name, fields)

    def type_of(self, s, where, secret_ok=False):
        """The type of a schema. `secret_ok`: the schema is a record's
        property, the one place a string may be marked `format: password`
        (its decoder tells the run's secrets of the value)."""
        if not isinstance(s, dict):
            raise GenError(f"{where}: schema is not a mapping")
        if "$ref" in s:
            return self._ref(s["$ref"], where)
        if "allOf" in s:
            parts = s["allOf"]
            if len(parts) != 1 or "$ref" not in parts[0]:
                raise GenError(f"{where}: allOf is supported with one $ref only")
            return self._ref(parts[0]["$ref"], where)
        if s.get("x-any"):
            return Type("any")
        if "oneOf" in s or "anyOf" in s:
            raise GenError(f"{where}: inline unions are not supported; give the union its own schema")
        if "enum" in s:
            raise GenError(f"{where}: inline enumeration; give it its own schema")
        t = s.get("type")
        fmt = s.get("format")
        if t == "string":
            if fmt == "uuid":
                return Type("uuid")
            if fmt == "date-time":
                return Type("time")
            if fmt == "byte":
                return Type("bytes")
            if fmt == "binary":
                raise GenError(f"{where}: format binary belongs to raw bodies only")
            if fmt == "password" and not secret_ok:
                raise GenError(f"{where}: format password marks a record's string property only")
            return Type("text")
        if t == "integer":
            if fmt in (None, "int64"):
                return Type("int64")
            if fmt == "int32":
                return Type("int32")
            raise GenError(f"{where}: unknown integer format {fmt!r}")
        if t == "number":
            if fmt in (None, "double"):
                return Type("double")
            if fmt == "float":
                return Type("float")
            raise GenError(f"{where}: unknown number format {fmt!r}")
        if t == "boolean":
            return Type("bool")
        if t == "array":
            if "items" not in s:
                raise GenError(f"{where}: array without items")
            return Type("list", elem=self.type_of(s["items"], where + ".items"))
        if t == "object":
            if "properties" in s:
                raise GenError(f"{where}: inline record here is not supported")
            ap = s.get("additionalProperties", True)
            if ap is True or ap == {}:
                return Type("object")
            if isinstance(ap, dict):
                return Type("map", elem=self.type_of(ap, where + ".additionalProperties"))
            raise GenError(f"{where}: additionalProperties false gives no type")
        if t is None and not s:
            return Type("any")
        raise GenError(f"{where}: unsupported schema {s!r}")

    def _ref(self, ref, where):
        prefix = "#/components/schemas/"
        if not isinstance(ref, str) or not ref.startswith(prefix):
            raise GenError(f"{where}: unsupported $ref {ref!r}")
        name = ref[len(prefix):]
        if name not in self.schemas:
            raise GenError(f"{where}: $ref to unknown schema {name}")
        if name in self.enums:
            return Type("enum", name=name)
        if name in self.unions:
            return Type("union", name=name)
        return Type("record", name=name)

    # -- paths --------------------------------------------------------------
    def _read_paths(self):
        ids = set()
        for path, item in (self.doc.get("paths") or {}).items():
            if not isinstance(item, dict):
                continue
            common = item.get("parameters") or []
            for method, o in item.items():
                if method not in HTTP_METHODS:
                    if method not in ("parameters", "summary", "description", "servers"):
                        raise GenError(f"paths.{path}: unknown key {method!r}")
                    continue
                where = f"paths.{path}.{method}"
                op_id = o.get("operationId")
                if not op_id or not re.fullmatch(r"[A-Z][A-Za-z0-9_]*", op_id):
                    raise GenError(f"{where}: missing or unusable operationId {op_id!r}")
                if op_id in ids:
                    raise GenError(f"{where}: operationId {op_id} is used twice")
                ids.add(op_id)
                if not o.get("responses"):
                    raise GenError(f"{where}: no responses")
                self.operations.append(self._read_operation(op_id, method.upper(), str(path),
                                                            common, o, where))

    def _read_operation(self, op_id, method, path, common, o, where):
        op = Operation(op_id, method, path)
        if "security" in o:
            if not isinstance(o["security"], list):
                raise GenError(f"{where}: security is not a list")
            op.security = o["security"]
        params = []
        for p in list(common) + list(o.get("parameters") or []):
            if "$ref" in p:
                raise GenError(f"{where}: parameter $ref is not supported")
            key = (p.get("name"), p.get("in"))
            params = [q for q in params if (q["name"], q["in"]) != key] + [p]
        placeholders = re.findall(r"\{([^{}]*)\}", path)
        if len(set(placeholders)) != len(placeholders):
            raise GenError(f"{where}: a path placeholder is used twice")
        by_name = {}
        for p in params:
            loc = p.get("in")
            name = p.get("name")
            pw = f"{where}.parameters.{name}"
            if loc not in ("path", "query", "header"):
                raise GenError(f"{pw}: parameters in {loc!r} are not supported")
            if p.get("style") not in (None, "simple" if loc in ("path", "header") else "form"):
                raise GenError(f"{pw}: style {p.get('style')!r} is not supported")
            if loc == "query" and p.get("explode") is False:
                raise GenError(f"{pw}: unexploded query parameters are not supported")
            t = self.type_of(p.get("schema") or {}, pw + ".schema")
            if t.kind not in ("text", "uuid", "time", "int64", "int32", "bool", "enum", "list"):
                raise GenError(f"{pw}: parameter of type {t.kind} is not supported")
            if t.kind == "list" and (loc == "path" or t.elem.kind in ("list", "record", "map", "object", "any", "bytes")):
                raise GenError(f"{pw}: list parameter not supported here")
            fname = p.get("x-field-name") or (p.get("schema") or {}).get("x-field-name") or field_name(str(name))
            prm = Param(str(name), loc, t, bool(p.get("required")), fname)
            if loc == "path":
                if not prm.required:
                    raise GenError(f"{pw}: a path parameter must be required")
                if name not in placeholders:
                    raise GenError(f"{pw}: not in the path template")
                if t.kind not in ("text", "uuid", "int64", "int32", "enum"):
                    raise GenError(f"{pw}: path parameter of type {t.kind} is not supported")
                by_name[name] = prm
            else:
                op.param_list.append(prm)
        for ph in placeholders:
            if ph not in by_name:
                raise GenError(f"{where}: placeholder {{{ph}}} has no path parameter")
            op.path_params.append(by_name[ph])
        if op.param_list:
            names = set()
            fields = []
            for prm in op.param_list:
                if prm.field_name in names:
                    raise GenError(f"{where}: parameter field {prm.field_name} is used twice")
                names.add(prm.field_name)
                fields.append(Field(prm.name, prm.field_name, prm.type,
                                    "required" if prm.required else "optional"))
            rec = Record(op_id + "Params", fields, is_params=True)
            if rec.name in self.schemas:
                raise GenError(f"{where}: {rec.name} is also a schema name")
            op.params = rec
            self.params_records.append(rec)
        arg_names = [cpp_arg_name(p.name) for p in op.path_params]
        if len(set(arg_names)) != len(arg_names):
            raise GenError(f"{where}: two path parameters give one argument name")
        rb = o.get("requestBody")
        if rb:
            content = rb.get("content") or {}
            if not content:
                raise GenError(f"{where}: requestBody without content")
            op.raw_body = True
            if "application/json" in content:
                schema = (content["application/json"] or {}).get("schema")
                if schema is None:
                    raise GenError(f"{where}: JSON body without schema")
                op.json_body = self.type_of(schema, where + ".requestBody")
        op.response_refs = [self._ref(r, where + ".responses").name
                            for r in schema_refs(o.get("responses"))]
        return op

    # -- areas ----------------------------------------------------------------
    def _place(self):
        """Groups the operations by area (in document order) and gives every
        enumeration and record its home: the one area whose operations alone
        reach it, or None (the common header) when several areas, or none,
        reach it, and for everything a common type holds."""
        self.areas = {}
        for op in self.operations:
            self.areas.setdefault(op.area, Area(op.area)).operations.append(op)
        users = {}
        for op in self.operations:
            for n in self.reach(op):
                users.setdefault(n, set()).add(op.area)
        home = {}
        for n in list(self.enums) + list(self.records):
            top = n
            while top in self.parent:
                top = self.parent[top]
            u = users.get(top, set())
            home[n] = next(iter(u)) if len(u) == 1 else None
        pending = [n for n, a in home.items() if a is None]
        while pending:
            n = pending.pop()
            for ref in self.held(n):
                if ref in home and home[ref] is not None:
                    home[ref] = None
                    pending.append(ref)
        for r in self.params_records:
            home[r.name] = next(op.area for op in self.operations if op.params is r)
        self.home = home

    def held(self, name):
        """Names of the enumerations and records a record's fields name."""
        rec = self.records.get(name)
        return [] if rec is None else [n for f in rec.fields for n in type_names(f.type)]

    def reach(self, op):
        """Every enumeration and record an operation's arguments, body and
        responses reach."""
        start = [n for p in op.path_params + op.param_list for n in type_names(p.type)]
        if op.json_body is not None:
            start += type_names(op.json_body)
        start += op.response_refs
        seen = set()
        while start:
            n = start.pop()
            if n in seen:
                continue
            seen.add(n)
            start += self.held(n)
        return seen

    # -- counts -------------------------------------------------------------
    def all_records(self):
        return list(self.records.values()) + self.params_records

    def totals(self):
        methods = {}
        for op in self.operations:
            methods[op.method] = methods.get(op.method, 0) + 1
        recs = self.all_records()
        return {
            "records": len(recs),
            "fields": sum(len(r.fields) for r in recs),
            "enums": len(self.enums),
            "operations": len(self.operations),
            "methods": methods,
            "members": sum(len(op.members()) for op in self.operations),
        }


# ---------------------------------------------------------------------------
# Checks.

def fmt_totals(t):
    methods = ", ".join(f"{m} {t['methods'].get(m, 0)}" for m in sorted(t["methods"], key=lambda m: -t["methods"][m]))
    return (f"{t['records']} records ({t['fields']} fields), {t['enums']} enumerations, "
            f"{t['operations']} operations ({methods}), {t['members']} ClientInterface members")


def check_totals(model, expected):
    """How the model's totals differ from `expected` (a dict shaped as
    Model.totals gives): records count the schemas of type object (inline
    records included) and the <Op>Params records; fields count their
    properties and parameters."""
    got = model.totals()
    problems = []
    for k in ("records", "fields", "enums", "operations", "members"):
        if got[k] != expected[k]:
            problems.append(f"{k}: the document gives {got[k]}, expected {expected[k]}")
    for m in sorted(set(expected["methods"]) | set(got["methods"])):
        g, e = got["methods"].get(m, 0), expected["methods"].get(m, 0)
        if g != e:
            problems.append(f"{m} operations: the document gives {g}, expected {e}")
    return problems


def check_areas(model, areas):
    """How the model differs from the tables of `areas`: records with their
    field counts, operations with method and path, parameter records with
    their field counts, and the area's member count."""
    problems = []
    records = {r.name: r for r in model.all_records()}
    ops = {op.op_id: op for op in model.operations}
    for area, sl in areas.items():
        for n, count in list(sl["records"].items()) + list(sl["params"].items()):
            if n not in records:
                problems.append(f"{area}: record {n} is missing")
            elif len(records[n].fields) != count:
                problems.append(f"{area}: record {n} has {len(records[n].fields)} fields, expected {count}")
        members = 0
        for n, (method, path) in sl["operations"].items():
            if n not in ops:
                problems.append(f"{area}: operation {n} is missing")
                continue
            op = ops[n]
            members += len(op.members())
            if (op.method, op.path) != (method, path):
                problems.append(f"{area}: operation {n} is {op.method} {op.path}, expected {method} {path}")
            want_params = n + "Params" in sl["params"]
            if want_params != (op.params is not None):
                problems.append(f"{area}: operation {n} {'lacks' if want_params else 'has'} a parameter record")
        if members != sl["members"]:
            problems.append(f"{area}: {members} ClientInterface members, expected {sl['members']}")
    return problems


def check_unauthenticated(doc, model):
    """The operations of UNAUTHENTICATED that the document asks credentials
    for: their own security list, or the document's when they have none,
    names a scheme."""
    ops = {op.op_id: op for op in model.operations}
    problems = []
    for n in UNAUTHENTICATED:
        op = ops.get(n)
        if op is None:
            continue
        own = op.security is not None
        security = op.security if own else (doc.get("security") or [])
        if security:
            source = "its security" if own else "the document's global security"
            problems.append(f"{n} ({op.method} {op.path}) is called without a token, but {source} asks for "
                            f"{security!r}: declare `security: []`")
    return problems


def check_names(model):
    """Names that would collide in C++."""
    taken = {}
    def claim(name, what):
        if name in taken:
            raise GenError(f"name {name} is both {taken[name]} and {what}")
        taken[name] = what
    for n in model.enums:
        claim(n, "an enumeration")
    for n in model.unions:
        claim(n, "a union")
    for r in model.all_records():
        claim(r.name, "a record")
    for e in model.enums.values():
        for c, m in zip(e.constants, e.members):
            claim(c, f"the constant of {e.name} member {m!r}")
    for op in model.operations:
        for m in op.members():
            claim(m, "a ClientInterface member")
            suffix = "WithBody" if m.endswith("WithBody") and op.raw_body and m != op.op_id else ""
            claim(f"New{op.op_id}Request{suffix}", f"the builder of {m}")
    for n in ("Client", "ClientInterface", "NewClient", "Server", "Doer", "RequestEditors"):
        claim(n, "a name of the client")
    files = {}
    for area in model.areas.values():
        claim(area.cls, f"the interface of the API area {area.key!r}")
        if area.file in files:
            raise GenError(f"the API areas {files[area.file]!r} and {area.key!r} give one file name")
        files[area.file] = area.key


# ---------------------------------------------------------------------------
# Emitting.

HEADER_NOTE = "// Generated by tools/openapi-gen/gen.py from the API document. Do not edit.\n"


class Emitter:
    def __init__(self, model, ns, rec_shards, op_shards, include_prefix):
        self.m = model
        self.inc = include_prefix
        self.ns = ns
        self.rec_shards = rec_shards
        self.op_shards = op_shards
        self.type_names = set(model.enums) | set(model.unions) | {r.name for r in model.all_records()}

    def open_ns(self, imports=()):
        """Opens the namespace; one other than the client's own imports the
        runtime names its file uses."""
        out = f"namespace {self.ns} {{\n"
        if self.ns != DEFAULT_NAMESPACE and imports:
            out += "\n" + "".join(f"using ::ondrik::client::{n};\n" for n in imports)
        return out + "\n"

    def finish(self, parts):
        """The file's text with the namespace closed after one blank line."""
        return "".join(parts).rstrip("\n") + f"\n\n}}  // namespace {self.ns}\n"

    # -- types.gen.h ----------------------------------------------------------
    def ordered_records(self):
        """Schema records in an order where everything a record holds by value
        comes first; edges through lists and maps may close a cycle."""
        recs = self.m.records
        order, state = [], {}

        def visit(name, chain):
            st = state.get(name)
            if st == "done":
                return
            if st == "active":
                raise GenError("records hold each other by value: " + " -> ".join(chain + [name]))
            state[name] = "active"
            for f in recs[name].fields:
                for ref, via_container in f.type.refs():
                    if ref not in recs:
                        continue
                    if via_container and state.get(ref) == "active":
                        continue
                    visit(ref, chain + [name])
            state[name] = "done"
            order.append(recs[name])

        for name in recs:
            visit(name, [])
        return order

    def struct(self, rec):
        q = ""
        if any(f.name in self.type_names for f in rec.fields):
            q = f"::{self.ns}::"
        lines = [f"struct {rec.name} {{"]
        for f in rec.fields:
            lines.append(f"  {f.cpp(q)} {f.name}{{}};")
        if not rec.is_params:
            if rec.fields:
                lines.append("")
            lines.append("  static const codec::RecordDesc& Desc();")
        lines.append("};")
        return "\n".join(lines) + "\n"

    def types_block(self, home, params=()):
        """The enumerations and records whose home is `home`, then the given
        parameter records."""
        out = []
        enums = [e for e in self.m.enums.values() if self.m.home[e.name] == home]
        if enums:
            out.append("// String enumerations: any text may be held; Valid tells a member, Members\n"
                       "// lists every member's wire text in the document's order.\n\n")
        for e in enums:
            members = ", ".join(cpp_string(m) for m in e.members)
            out.append(f"struct {e.name} : codec::StringEnum {{\n"
                       f"  using codec::StringEnum::StringEnum;\n"
                       f"  bool Valid() const;\n"
                       f"  static constexpr std::string_view Members[] = {{{members}}};\n}};\n")
            for c, mem in zip(e.constants, e.members):
                out.append(f"inline constexpr codec::EnumConstant<{e.name}> {c}{{{cpp_string(mem)}}};\n")
            out.append("\n")
        recs = [r for r in self.ordered_records() if self.m.home[r.name] == home]
        if recs:
            out.append("// Records of the API.\n\n")
            for r in recs:
                out.append(f"struct {r.name};\n")
            out.append("\n")
        for r in recs:
            out.append(self.struct(r) + "\n")
        if params:
            out.append("// Parameter records: the query and header parameters of an operation.\n\n")
        for r in params:
            out.append(self.struct(r) + "\n")
        return out

    # -- common.gen.h -----------------------------------------------------------
    def common_h(self):
        out = [HEADER_NOTE, "#pragma once\n\n",
               "#include <cstdint>\n#include <map>\n#include <optional>\n#include <string>\n#include <string_view>\n"
               "#include <vector>\n\n",
               f'#include "{CODEC_HEADER}"\n']
        if self.m.unions:
            out.append(f'#include "{UNION_HEADER}"\n')
        out += [f'#include "{h}"\n' for h in RUNTIME_HEADERS]
        out.append("\n" + self.open_ns(list(self.m.unions) + RUNTIME_NAMES))
        out.append("// What several API areas share, or none uses: each area's own records are\n"
                   "// in its header (area_<name>.gen.h).\n\n")
        out.append("// Every area's interface; defined in client.gen.h.\nclass ClientInterface;\n\n")
        out += self.types_block(None)
        return self.finish(out)

    # -- area_<name>.gen.h ------------------------------------------------------
    def area_h(self, area):
        ops = area.operations
        out = [HEADER_NOTE, "#pragma once\n\n",
               "#include <cstdint>\n#include <map>\n#include <optional>\n#include <string>\n"
               "#include <string_view>\n#include <vector>\n\n",
               f'#include "{self.inc}/common.gen.h"\n\n', self.open_ns()]
        out.append(f"// The API area {area.key!r}: its records, its request builders and its\n"
                   f"// part of ClientInterface.\n\n")
        out += self.types_block(area.key, [op.params for op in ops if op.params is not None])
        out.append("// Request builders: one per operation and body variant.\n\n")
        for op in ops:
            for _, builder, raw in self.variants(op):
                args = ", ".join(["std::string_view server"] + [f"{t} {n}" for t, n in self.member_args(op, raw)])
                out.append(f"[[nodiscard]] Result<httpx::Request> {builder}({args});\n")
        out.append(f"\n// The area's members of ClientInterface: one per operation and body\n"
                   f"// variant, each returning the raw response or an error.\n")
        out.append(f"class {area.cls} {{\n public:\n  virtual ~{area.cls}() = default;\n\n"
                   f"  // The area's part of a client, for code that sees only this header.\n"
                   f"  static {area.cls}& of(ClientInterface& client);\n\n")
        for op in ops:
            for member, _, raw in self.variants(op):
                out.append(f"  virtual Result<httpx::Response> {member}({self.member_params(op, raw, True)}) = 0;\n")
        out.append("};\n")
        return self.finish(out)

    # -- enums.gen.cpp ----------------------------------------------------------
    def enums_cpp(self):
        out = [HEADER_NOTE, f'#include "{self.inc}/client.gen.h"\n\n',
               f'#include "{ENUM_HEADER}"\n\n', self.open_ns(["isEnumMember"])]
        for e in self.m.enums.values():
            out.append(f"bool {e.name}::Valid() const {{ return isEnumMember(value, Members); }}\n")
        return self.finish(out)

    # -- records_<n>.gen.cpp ------------------------------------------------------
    def records_cpp(self, shard):
        recs = shard_of(list(self.m.records.values()), self.rec_shards, shard)
        out = [HEADER_NOTE, f'#include "{self.inc}/client.gen.h"\n\n', self.open_ns()]
        for r in recs:
            out.append(f"const codec::RecordDesc& {r.name}::Desc() {{\n")
            if r.fields:
                out.append("  static constexpr codec::FieldDesc kFields[] = {\n")
                for f in r.fields:
                    secret = ".secret()" if f.secret else ""
                    out.append(f"      codec::field<&{r.name}::{f.name}>({cpp_string(f.key)}, "
                               f"{cpp_string(f.name)}, codec::Presence::{f.codec_presence()}){secret},\n")
                out.append("  };\n")
                out.append(f"  static const codec::RecordDesc kDesc = codec::record<{r.name}>"
                           f"({cpp_string(r.name)}, kFields);\n")
            else:
                out.append(f"  static const codec::RecordDesc kDesc = codec::record<{r.name}>"
                           f"({cpp_string(r.name)});\n")
            out.append("  return kDesc;\n}\n\n")
        return self.finish(out)

    # -- client.gen.h -------------------------------------------------------------
    def path_args(self, op):
        args = []
        for p in op.path_params:
            t = {"uuid": "const codec::Uuid&", "text": "std::string_view", "int64": "std::int64_t",
                 "int32": "std::int32_t"}.get(p.type.kind)
            if t is None:
                t = f"const {p.type.name}&"
            args.append((t, cpp_arg_name(p.name)))
        return args

    def member_args(self, op, raw):
        """(type, name) of a member's arguments between ctx and reqEditors."""
        args = self.path_args(op)
        if op.params is not None:
            args.append((f"const {op.params.name}*", "params"))
        if raw:
            args += [("std::string_view", "contentType"), ("std::string", "body")]
        elif op.json_body is not None:
            args.append((f"const {self.body_type(op)}&", "body"))
        return args

    def body_type(self, op):
        """The typed body's C++ type. A body that can be null (a bare list, as
        the Node metrics upload sends) is held optional, so that an unset one
        goes out as null and an empty one as []."""
        t = op.json_body.cpp()
        if op.json_body.kind in Type.NULLABLE_KINDS:
            return f"std::optional<{t}>"
        return t

    def variants(self, op):
        """(member name, builder name, raw?) per body variant."""
        out = []
        if op.json_body is not None or not op.raw_body:
            out.append((op.op_id, f"New{op.op_id}Request", False))
        if op.raw_body:
            out.append((op.op_id + "WithBody", f"New{op.op_id}RequestWithBody", True))
        return out

    def client_h(self):
        areas = list(self.m.areas.values())
        out = [HEADER_NOTE, "#pragma once\n\n", "#include <vector>\n\n"]
        out += [f'#include "{self.inc}/area_{a.file}.gen.h"\n' for a in areas]
        if not areas:
            out.append(f'#include "{self.inc}/common.gen.h"\n')
        out.append("\n" + self.open_ns())
        out.append("// The API client as the commands see it: every area's members. The areas\n"
                   "// are virtual bases, so that a double may implement each in a class of\n"
                   "// its own.\n")
        bases = ", ".join(f"public virtual {a.cls}" for a in areas)
        if areas:
            out.append(f"class ClientInterface : {bases} {{\n public:\n  ~ClientInterface() override = default;\n}};\n\n")
        else:
            out.append("class ClientInterface {\n public:\n  virtual ~ClientInterface() = default;\n};\n\n")
        out.append("// The concrete client: each method builds its request and hands it to\n"
                   "// ClientCore::send.\n")
        out.append("class Client : public ClientInterface, public ClientCore {\n public:\n")
        for op in self.m.operations:
            for member, _, raw in self.variants(op):
                out.append(f"  Result<httpx::Response> {member}({self.member_params(op, raw, True)}) override;\n")
        out.append("};\n")
        return self.finish(out)

    def member_params(self, op, raw, defaults):
        args = ["const Context& ctx"] + [f"{t} {n}" for t, n in self.member_args(op, raw)]
        args.append("const std::vector<RequestEditorFn>& reqEditors" + (" = {}" if defaults else ""))
        return ", ".join(args)

    # -- operations_<n>.gen.cpp -----------------------------------------------------
    def operations_cpp(self, shard):
        ops = shard_of(self.m.operations, self.op_shards, shard)
        out = [HEADER_NOTE, f'#include "{self.inc}/client.gen.h"\n\n', self.open_ns()]
        if ops:
            out.append("namespace {\n\n")
            for op in ops:
                out.append(f"constexpr Operation k{op.op_id}{{{cpp_string(op.method)}, {cpp_string(op.path)}}};\n")
                if op.params is not None:
                    out.append(f"constexpr ParamDesc k{op.op_id}Params[] = {{\n")
                    for prm in op.param_list:
                        fn = "queryParam" if prm.loc == "query" else "headerParam"
                        out.append(f"    {fn}<&{op.params.name}::{prm.field_name}>({cpp_string(prm.name)}),\n")
                    out.append("};\n")
            out.append("\n}  // namespace\n\n")
        for op in ops:
            path_vals = "{" + ", ".join(n for _, n in self.path_args(op)) + "}"
            bound = f", bindParams(params, k{op.op_id}Params)" if op.params is not None else ", {}"
            for member, builder, raw in self.variants(op):
                args = ", ".join(["std::string_view server"] + [f"{t} {n}" for t, n in self.member_args(op, raw)])
                out.append(f"Result<httpx::Request> {builder}({args}) {{\n")
                if raw:
                    out.append(f"  return buildRequestWithBody(server, k{op.op_id}, {path_vals}{bound}, contentType, std::move(body));\n")
                elif op.json_body is not None:
                    twin_args = ", ".join(["server"] + [n for _, n in self.path_args(op)] +
                                          (["params"] if op.params is not None else []))
                    out.append(f"  return withJsonBody(body, New{op.op_id}RequestWithBody, {twin_args});\n")
                else:
                    out.append(f"  return buildRequest(server, k{op.op_id}, {path_vals}{bound});\n")
                out.append("}\n\n")
            for member, builder, raw in self.variants(op):
                call_args = ", ".join(["Server"] + [n if n != "body" else "std::move(body)" if raw else "body"
                                                    for _, n in self.member_args(op, raw)])
                out.append(f"Result<httpx::Response> Client::{member}({self.member_params(op, raw, False)}) {{\n"
                           f"  return send(ctx, {builder}({call_args}), reqEditors);\n}}\n\n")
        return self.finish(out)

    # -- client.gen.cpp -----------------------------------------------------------
    def client_cpp(self):
        out = [HEADER_NOTE, f'#include "{self.inc}/client.gen.h"\n\n', self.open_ns()]
        for a in self.m.areas.values():
            out.append(f"{a.cls}& {a.cls}::of(ClientInterface& client) {{ return client; }}\n")
        return self.finish(out)


def cpp_string(s):
    out = ['"']
    for b in s.encode("utf-8"):
        c = chr(b)
        if c in '"\\':
            out.append("\\" + c)
        elif 0x20 <= b < 0x7F and c != "?":
            out.append(c)
        else:
            out.append(f"\\{b:03o}")
    out.append('"')
    return "".join(out)


def shard_of(items, shards, i):
    """The i-th of `shards` contiguous, nearly equal slices of items."""
    n = len(items)
    lo = (n * i) // shards
    hi = (n * (i + 1)) // shards
    return items[lo:hi]


def output_names(model, rec_shards, op_shards):
    names = ["common.gen.h", "client.gen.h", "client.gen.cpp", "enums.gen.cpp"]
    names += [f"area_{a.file}.gen.h" for a in model.areas.values()]
    names += [f"records_{i}.gen.cpp" for i in range(rec_shards)]
    names += [f"operations_{i}.gen.cpp" for i in range(op_shards)]
    return names


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


def generate(doc, out_dir, ns=DEFAULT_NAMESPACE, rec_shards=4, op_shards=4, include_prefix=DEFAULT_INCLUDE_PREFIX):
    model = Model(doc)
    check_names(model)
    em = Emitter(model, ns, rec_shards, op_shards, include_prefix)
    files = {
        "common.gen.h": em.common_h(),
        "client.gen.h": em.client_h(),
        "client.gen.cpp": em.client_cpp(),
        "enums.gen.cpp": em.enums_cpp(),
    }
    for a in model.areas.values():
        files[f"area_{a.file}.gen.h"] = em.area_h(a)
    for i in range(rec_shards):
        files[f"records_{i}.gen.cpp"] = em.records_cpp(i)
    for i in range(op_shards):
        files[f"operations_{i}.gen.cpp"] = em.operations_cpp(i)
    assert sorted(files) == sorted(output_names(model, rec_shards, op_shards))
    os.makedirs(out_dir, exist_ok=True)
    for name, text in files.items():
        write_if_changed(os.path.join(out_dir, name), text)
    return model


def read_document(path):
    with open(path, encoding="utf-8") as f:
        doc = yaml.safe_load(f)
    if not isinstance(doc, dict):
        raise GenError("the document is not a mapping")
    return doc


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--spec", required=True, help="the OpenAPI document")
    ap.add_argument("--out", required=True, help="directory of the generated files")
    ap.add_argument("--namespace", default=DEFAULT_NAMESPACE)
    ap.add_argument("--include-prefix", default=DEFAULT_INCLUDE_PREFIX,
                    help="directory by which the generated files include each other")
    ap.add_argument("--record-shards", type=int, default=4)
    ap.add_argument("--operation-shards", type=int, default=4)
    ap.add_argument("--check", choices=["auto", "none"], default="auto",
                    help="auto: the unauthenticated operations ask for no credentials; none: no check")
    ap.add_argument("--list-outputs", action="store_true",
                    help="print the names of the files the document gives (one header per API area)")
    a = ap.parse_args(argv)
    for n in (a.record_shards, a.operation_shards):
        if n < 1:
            ap.error("a shard count is at least 1")
    try:
        doc = read_document(a.spec)
        if a.list_outputs:
            print(";".join(output_names(Model(doc), a.record_shards, a.operation_shards)))
            return 0
        model = generate(doc, a.out, a.namespace, a.record_shards, a.operation_shards, a.include_prefix)
    except (OSError, yaml.YAMLError, GenError) as e:
        print(f"openapi-gen: {a.spec}: {e}", file=sys.stderr)
        return 1
    unsent = check_unauthenticated(doc, model) if a.check != "none" else []
    if unsent:
        print(f"openapi-gen: {a.spec}: operations of the unauthenticated client ask for credentials:", file=sys.stderr)
        for p in unsent:
            print(f"  {p}", file=sys.stderr)
        return 1
    print(f"openapi-gen: {fmt_totals(model.totals())}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
