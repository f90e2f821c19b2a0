// Reads YAML files as the workflow runner would and prints each as one line of JSON, in the
// order given. A file YAML cannot read is reported on standard error, and the exit status is 1.
import { readFileSync } from "node:fs";
import { parseDocument } from "yaml";

let failed = false;
for (const path of process.argv.slice(2)) {
  const document = parseDocument(readFileSync(path, "utf8"));
  if (document.errors.length) {
    for (const e of document.errors) console.error(`${path}: ${e.message}`);
    failed = true;
    console.log("null");
  } else {
    console.log(JSON.stringify(document.toJS()));
  }
}
process.exit(failed ? 1 : 0);
