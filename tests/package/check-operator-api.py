#!/usr/bin/env python3
"""Checks the OpenAPI description of qova-cloud's operator API.

    check-operator-api.py FILE
        FILE parses as YAML, is OpenAPI 3.0, and every operation under
        /api/v1 needs a bearer token and names its role (x-required-role);
        every other operation names its authentication.

    check-operator-api.py FILE --server URL --cafile PEM --admin T --operator T --read-only T
        Also asks a running server each /api/v1 operation with each role's
        token: the server must forbid (403) exactly what the role may not do.
"""
import argparse
import http.client
import ssl
import sys
import urllib.parse

import yaml

ROLES = ["read-only", "operator", "admin"]
METHODS = ["get", "put", "post", "delete", "patch", "head", "options"]
# Values for path parameters: well-formed where the server parses them, and
# naming nothing that exists, so that the asking changes nothing but the
# killall switch.
PARAMETER_VALUES = {
    "code": "7d0c2b8e-1f6a-4c39-9a5e-3b2d4f6a8c10",
    "id": "5b7e9a1c-2d4f-4e6a-8b0c-1d3e5f7a9b2c",
    "tenant": "999999",
    "result": "dns",
    "chart": "0",
}


def operations(document):
    for path, item in document["paths"].items():
        for method in METHODS:
            if method in item:
                yield path, method, item[method]


def check_description(document):
    problems = []
    if not str(document.get("openapi", "")).startswith("3.0."):
        problems.append("openapi is not 3.0.x")
    for key in ("info", "paths", "components"):
        if key not in document:
            problems.append("no " + key)
    schemes = document.get("components", {}).get("securitySchemes", {})
    bearer = [n for n, s in schemes.items() if s.get("type") == "http" and s.get("scheme") == "bearer"]
    if not bearer:
        problems.append("no bearer token scheme")
    count = 0
    for path, method, operation in operations(document):
        count += 1
        where = f"{method.upper()} {path}"
        if "operationId" not in operation or "responses" not in operation:
            problems.append(f"{where}: no operationId or responses")
        security = operation.get("security", document.get("security"))
        if security is None:
            problems.append(f"{where}: names no authentication")
            continue
        for requirement in security:
            for name in requirement:
                if name not in schemes:
                    problems.append(f"{where}: unknown security scheme {name}")
        if path.startswith("/api/v1/"):
            if operation.get("x-required-role") not in ROLES:
                problems.append(f"{where}: x-required-role is not one of {ROLES}")
            if not any(name in bearer for requirement in security for name in requirement):
                problems.append(f"{where}: does not need a bearer token")
    if count == 0:
        problems.append("no operations")
    return problems


def ask(server, cafile, method, path, token):
    url = urllib.parse.urlsplit(server)
    context = ssl.create_default_context(cafile=cafile)
    connection = http.client.HTTPSConnection(url.hostname, url.port or 443, context=context,
                                             timeout=30)
    try:
        body = b"{}" if method in ("post", "put") else None
        headers = {"Authorization": "Bearer " + token}
        if body is not None:
            headers["Content-Type"] = "application/json"
        connection.request(method.upper(), path, body=body, headers=headers)
        response = connection.getresponse()
        response.read()
        return response.status
    finally:
        connection.close()


def check_roles(document, arguments):
    tokens = {"admin": arguments.admin, "operator": arguments.operator,
              "read-only": arguments.read_only}
    problems = []
    for path, method, operation in operations(document):
        if not path.startswith("/api/v1/"):
            continue
        needed = ROLES.index(operation["x-required-role"])
        concrete = path
        for name, value in PARAMETER_VALUES.items():
            concrete = concrete.replace("{" + name + "}", value)
        if "{" in concrete:
            problems.append(f"{path}: no value for its parameters")
            continue
        for role, token in tokens.items():
            status = ask(arguments.server, arguments.cafile, method, concrete, token)
            allowed = ROLES.index(role) >= needed
            if status == 401 or (status == 403) == allowed:
                problems.append(f"{method.upper()} {concrete} as {role}: {status}, "
                                f"the description says {operation['x-required-role']}")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("file")
    parser.add_argument("--server")
    parser.add_argument("--cafile")
    parser.add_argument("--admin")
    parser.add_argument("--operator")
    parser.add_argument("--read-only")
    arguments = parser.parse_args()
    with open(arguments.file, encoding="utf-8") as file:
        document = yaml.safe_load(file)
    problems = check_description(document)
    if not problems and arguments.server:
        problems = check_roles(document, arguments)
    for problem in problems:
        print(problem, file=sys.stderr)
    print(f"{sum(1 for _ in operations(document))} operations checked")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
