#!/usr/bin/env python3
"""The API document's totals: what the generator makes of api/openapi.yaml
is the whole API the commands are written against. A new operation or
record changes these tables with the document."""

import os
import sys
import unittest

import yaml

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.environ.get("ONDRIK_SOURCE_DIR", os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "tools", "openapi-gen"))

import gen  # noqa: E402

# Records count the schemas of type object (inline records included) and the
# <Op>Params records; fields count their properties and parameters.
TOTALS = {
    "records": 266,
    # The record and operation tables add up to 1,041 fields: what the wire
    # carries.
    "fields": 1041,
    "enums": 78,
    "operations": 201,
    "methods": {"GET": 91, "POST": 69, "DELETE": 22, "PATCH": 13, "PUT": 6},
    "members": 278,
}

# Areas held to their tables: records with their field counts, operations
# with method and path, parameter records with their field counts, and the
# area's member count.
AREAS = {
    "authentication": {
        "records": {
            "DeviceCodeRequest": 3,
            "DeviceCodeResponse": 6,
            "DeviceTokenRequest": 2,
            "ServiceTokenResponse": 4,
            "ServiceTokenRequest": 5,
            "DeviceApproveRequest": 1,
            "SignInRequest": 4,
            "Whoami": 6,
            "APITokenIssueRequest": 3,
            "APITokenIssueResponse": 4,
            "APITokenRotateResponse": 5,
            "APITokenSummary": 6,
        },
        "operations": {
            "GetAuthCallback": ("GET", "/v1/auth/callback"),
            "PostAuthDeviceCode": ("POST", "/v1/auth/device-code"),
            "PostAuthDeviceToken": ("POST", "/v1/auth/device-token"),
            "PostAuthDeviceApprove": ("POST", "/v1/auth/device/approve"),
            "PostAuthServiceToken": ("POST", "/v1/auth/service/token"),
            "PostAuthSignIn": ("POST", "/v1/auth/sign-in"),
            "PostAuthSignOutGlobal": ("POST", "/v1/auth/sign-out/global"),
            "GetAuthTokens": ("GET", "/v1/auth/tokens"),
            "PostAuthTokens": ("POST", "/v1/auth/tokens"),
            "DeleteAuthTokenByID": ("DELETE", "/v1/auth/tokens/{id}"),
            "PostAuthTokenRotate": ("POST", "/v1/auth/tokens/{id}/rotate"),
            "DeleteAuthSession": ("DELETE", "/v1/auth/whoami"),
            "GetAuthWhoami": ("GET", "/v1/auth/whoami"),
        },
        "params": {"GetAuthCallbackParams": 2},
        "members": 19,
    },
}


class Document(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.model = gen.Model(gen.read_document(os.path.join(SOURCE, "api", "openapi.yaml")))

    def test_totals(self):
        self.assertEqual(gen.check_totals(self.model, TOTALS), [])

    def test_areas(self):
        self.assertEqual(gen.check_areas(self.model, AREAS), [])


if __name__ == "__main__":
    unittest.main()
