// An independent SigV4 signer for the tests: the AWS SDK's own signer run on
// the input the test gives (a JSON file named by the first argument), printing
// what it produced as JSON on standard output.
//
// Input: {"mode": "headers" | "presign", "service", "region", "date" (ISO 8601),
//         "accessKeyId", "secretAccessKey", "sessionToken"?, "applyChecksum"?,
//         "expiresIn"?, "request": {"method", "host", "path", "query": [[k, v]],
//         "headers": [[k, v]], "body"}}
// Output: {"headers": {...}} or {"query": {...}}.
"use strict";
const fs = require("fs");
const { SignatureV4 } = require("@smithy/signature-v4");
const { HttpRequest } = require("@smithy/protocol-http");
const { Sha256 } = require("@aws-crypto/sha256-js");

async function main() {
  const input = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
  const credentials = {
    accessKeyId: input.accessKeyId,
    secretAccessKey: input.secretAccessKey,
  };
  if (input.sessionToken !== undefined) credentials.sessionToken = input.sessionToken;
  const signer = new SignatureV4({
    service: input.service,
    region: input.region,
    credentials,
    sha256: Sha256,
    applyChecksum: input.applyChecksum === true,
  });
  const r = input.request;
  const query = {};
  for (const [k, v] of r.query || []) {
    if (query[k] === undefined) query[k] = v;
    else if (Array.isArray(query[k])) query[k].push(v);
    else query[k] = [query[k], v];
  }
  const headers = { host: r.host };
  for (const [k, v] of r.headers || []) headers[k] = v;
  const request = new HttpRequest({
    method: r.method,
    protocol: "https:",
    hostname: r.host,
    path: r.path,
    query,
    headers,
    body: r.body,
  });
  const signingDate = new Date(input.date);
  if (input.mode === "presign") {
    const signed = await signer.presign(request, { signingDate, expiresIn: input.expiresIn });
    process.stdout.write(JSON.stringify({ query: signed.query }));
  } else {
    const signed = await signer.sign(request, { signingDate });
    process.stdout.write(JSON.stringify({ headers: signed.headers }));
  }
}

main().catch((e) => {
  process.stderr.write(String(e && e.stack ? e.stack : e) + "\n");
  process.exit(1);
});
