// Prints the print width prettier resolves for a file: its number, "default" when a
// configuration sets none, "none" when no configuration applies, or "error" and the reason.
// Usage: node resolve-width.js <file>
const prettier = require("prettier");
prettier.resolveConfig(process.argv[2], { editorconfig: true }).then(
  (config) => console.log(config === null ? "none" : config.printWidth === undefined ? "default" : String(config.printWidth)),
  (error) => console.log("error " + error.message));
