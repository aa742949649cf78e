// Builds the sidecar into sidecar/dist: the modules have no dependencies, so the build is a
// copy of src/ (plus any page scripts) that the workbench can run or ship as one folder.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.dirname(fileURLToPath(import.meta.url));
const src = path.join(root, 'src');
const dist = path.join(root, 'dist');

fs.rmSync(dist, { recursive: true, force: true });
fs.mkdirSync(dist, { recursive: true });
let count = 0;
for (const name of fs.readdirSync(src)) {
  if (!/\.(mjs|js)$/.test(name)) continue;
  fs.copyFileSync(path.join(src, name), path.join(dist, name));
  count += 1;
}
if (!fs.existsSync(path.join(dist, 'main.mjs'))) {
  console.error('sidecar build: src/main.mjs is missing');
  process.exit(1);
}
console.log(`sidecar build: ${count} files in ${path.relative(process.cwd(), dist) || dist}`);
