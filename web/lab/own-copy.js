// Makes the stepping copy of a learner's program, in the browser, with binaryen (npm binaryen):
// its instrument-memory pass rewrites every load and store to call the page first
// (env.load_ptr / env.store_ptr with the access's number, size, offset and pointer, then
// env.*_val_* with the value), and changes nothing else. Two more things the page needs:
//   - main is wrapped so that the page hears when it starts and when it returns
//     (lab.main_entered, lab.main_returned); main's own code moves, unchanged, into a
//     function of its own;
//   - the stack pointer is exported, so that the page can tell main's frame from its callees'.
// The numbers binaryen gives main's loads and stores grow in the order the code runs them, the
// order in which llvm-objdump lists them (main-code.js): that pairs each with its line.
import { STACK_POINTER_EXPORT } from '../common/step-trace.js';

export const MAIN_BODY = 'lab_main_body';

// The numbers of the calls to `callee` in this text of a function, smallest first.
const idsOf = (text, callee) => [...text.matchAll(new RegExp(`\\(call \\$${callee}\\s+\\(i32\\.const (\\d+)\\)`, 'g'))]
  .map((found) => Number(found[1])).sort((a, b) => a - b);

// binaryen: the loaded npm module; wasm: the learner's -O0 build; mainFunction: its main's name;
// indices: the learner's own functions' indices in the module, main's too.
// Returns { wasm, storeIds, loadIds, functions }: the copy, the numbers of main's stores and
// loads, and for each of the learner's functions, by index, the numbers of its own.
export function makeOwnCopy(binaryen, wasm, mainFunction, indices = []) {
  const module = binaryen.readBinary(wasm);
  try {
    const own = indices.map((index) => [index, binaryen.getFunctionInfo(module.getFunctionByIndex(index)).name]);
    const main = module.getFunction(mainFunction);
    if (!main) {
      throw new Error(`the module has no function ${mainFunction}`);
    }
    const { params, results, vars, body } = binaryen.getFunctionInfo(main);
    module.addFunction(MAIN_BODY, params, results, vars, body);
    module.addFunctionImport('lab_main_entered', 'lab', 'main_entered', binaryen.none, binaryen.none);
    module.addFunctionImport('lab_main_returned', 'lab', 'main_returned', results, results);
    const args = binaryen.expandType(params).map((type, index) => module.local.get(index, type));
    binaryen.Function.setBody(main, module.block(null, [
      module.call('lab_main_entered', [], binaryen.none),
      module.call('lab_main_returned', [module.call(MAIN_BODY, args, results)], results),
    ], results));

    const stackPointers = Array.from({ length: module.getNumGlobals() }, (_, index) =>
      binaryen.getGlobalInfo(module.getGlobalByIndex(index))).filter((global) => global.mutable && global.type === binaryen.i32);
    if (stackPointers.length !== 1) {
      throw new Error(`the module has ${stackPointers.length} mutable i32 globals, not one stack pointer`);
    }
    module.addGlobalExport(stackPointers[0].name, STACK_POINTER_EXPORT);

    module.runPasses(['instrument-memory']);
    if (!module.validate()) {
      throw new Error('binaryen made a module that does not validate');
    }
    const idsIn = (name) => {
      const text = binaryen.emitText(binaryen.getFunctionInfo(module.getFunction(name === mainFunction ? MAIN_BODY : name)).body);
      return { storeIds: idsOf(text, 'store_ptr'), loadIds: idsOf(text, 'load_ptr') };
    };
    const functions = Object.fromEntries(own.map(([index, name]) => [index, idsIn(name)]));
    return { wasm: module.emitBinary(), ...idsIn(mainFunction), functions };
  } finally {
    module.dispose();
  }
}
