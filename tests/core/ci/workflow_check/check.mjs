// Checks workflow files against GitHub's workflow schema. Prints one line per problem as
// "<file>: <message>" and exits 1 when there is any. With "--runs <folder>" first, it also
// writes the body of every `run:` step to <folder>/<file>.<n>.sh, for shellcheck.
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { register } from "node:module";
import { basename, join } from "node:path";
import { parse } from "yaml";

// The parser imports its schema as JSON without an import attribute, which node refuses; a load
// hook supplies the attribute.
register("data:text/javascript," + encodeURIComponent(`
  export async function load(url, context, nextLoad) {
    if (url.endsWith(".json")) return nextLoad(url, { ...context, importAttributes: { type: "json" } });
    return nextLoad(url, context);
  }`));
const { NoOperationTraceWriter, convertWorkflowTemplate, parseWorkflow } = await import("@actions/workflow-parser");

let args = process.argv.slice(2);
let runsFolder;
if (args[0] === "--runs") {
  runsFolder = args[1];
  args = args.slice(2);
  mkdirSync(runsFolder, { recursive: true });
}

let problems = 0;
for (const path of args) {
  const content = readFileSync(path, "utf8");
  const file = { name: basename(path), content };
  const parsed = parseWorkflow(file, new NoOperationTraceWriter());
  const messages = parsed.context.errors.getErrors().map((e) => e.message);
  if (parsed.value !== undefined) {
    const template = await convertWorkflowTemplate(parsed.context, parsed.value);
    for (const e of template.errors ?? []) messages.push(e.Message);
  } else {
    messages.push("the file is not a workflow");
  }
  for (const message of new Set(messages)) {
    console.log(`${path}: ${message}`);
    problems++;
  }
  if (runsFolder) {
    let n = 0;
    for (const job of Object.values(parse(content)?.jobs ?? {})) {
      for (const step of job?.steps ?? []) {
        if (typeof step?.run === "string") writeFileSync(join(runsFolder, `${basename(path)}.${++n}.sh`), step.run);
      }
    }
  }
}
process.exit(problems ? 1 : 0);
