// Runs a WASI module with node's built-in WASI: wasi-run.mjs MODULE [ARGUMENT...].
// The module gets this process's standard streams and environment; its exit status is ours.
import { readFile } from 'node:fs/promises';
import { argv, env, exit } from 'node:process';
import { WASI } from 'node:wasi';

const [modulePath, ...args] = argv.slice(2);
const wasi = new WASI({ version: 'preview1', args: [modulePath, ...args], env });
const module = await WebAssembly.compile(await readFile(modulePath));
const instance = await WebAssembly.instantiate(module, wasi.getImportObject());
exit(wasi.start(instance));
