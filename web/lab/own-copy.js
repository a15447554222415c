// Makes the stepping copy of a learner's program, in the browser, with binaryen (npm binaryen):
// its instrument-memory pass rewrites every load and store to call the page first
// (env.load_ptr / env.store_ptr with the access's number, size, offset and pointer, then
// env.*_val_* with the value), and changes nothing else. Two more things the steps need:
//   - each of the learner's functions, and the library's functions that give and take back
//     heap memory or fill and copy bytes (WATCHED), is wrapped so that the page hears when it
//     is called and when it returns (lab.enter / lab.leave_*, lab.library_enter /
//     lab.library_leave_*); the function's own code moves, unchanged, into a function of its own;
//   - the stack pointer is exported, so that the page can tell where each frame lies.
// The numbers binaryen gives a function's loads and stores grow in the order the code runs
// them, the order in which llvm-objdump lists them (main-code.js): that pairs each with its line.
import { STACK_POINTER_EXPORT } from '../common/step-trace.js';

// The library functions the steps follow, as the module's name section names them. The heap's
// (operator new calls malloc: only the outermost call of a learner's statement counts) and
// those that write many bytes at once, whose writes may not go through a store the copy sees.
export const WATCHED = ['operator new(unsigned long)', 'operator new[](unsigned long)', 'operator delete(void*)',
  'operator delete[](void*)', 'operator delete(void*, unsigned long)', 'operator delete[](void*, unsigned long)',
  'malloc', 'calloc', 'realloc', 'free', 'memset', 'memcpy', 'memmove'];

const RESULT_TYPES = ['i32', 'i64', 'f32', 'f64'];

// The numbers of the calls to `callee` in this text of a function, smallest first.
const idsOf = (text, callee) => [...text.matchAll(new RegExp(`\\(call \\$${callee}\\s+\\(i32\\.const (\\d+)\\)`, 'g'))]
  .map((found) => Number(found[1])).sort((a, b) => a - b);

// binaryen: the loaded npm module; wasm: the learner's -O0 build; indices: the learner's own
// functions' indices in the module (main's among them).
// Returns { wasm, functions, watched }: the copy; for each of the learner's functions, by
// index, the numbers of its own stores and loads ({ storeIds, loadIds }); and the WATCHED
// functions the module has, by the number lab.library_enter names them with.
export function makeOwnCopy(binaryen, wasm, indices = []) {
  const module = binaryen.readBinary(wasm);
  try {
    const nameAt = (index) => binaryen.getFunctionInfo(module.getFunctionByIndex(index)).name;
    const own = indices.map((index) => [index, nameAt(index)]);
    const watched = WATCHED.filter((name) => {
      const found = module.getFunction(name);
      return found && !binaryen.getFunctionInfo(found).module;
    });
    const none = binaryen.none;
    module.addFunctionImport('lab_enter', 'lab', 'enter', binaryen.i32, none);
    module.addFunctionImport('lab_leave_none', 'lab', 'leave_none', binaryen.i32, none);
    module.addFunctionImport('lab_library_leave_none', 'lab', 'library_leave_none', binaryen.i32, none);
    module.addFunctionImport('lab_library_enter', 'lab', 'library_enter',
      binaryen.createType([binaryen.i32, binaryen.i32, binaryen.i32, binaryen.i32]), none);
    for (const type of RESULT_TYPES) {
      module.addFunctionImport(`lab_leave_${type}`, 'lab', `leave_${type}`, binaryen.createType([binaryen.i32, binaryen[type]]), binaryen[type]);
      module.addFunctionImport(`lab_library_leave_${type}`, 'lab', `library_leave_${type}`,
        binaryen.createType([binaryen.i32, binaryen[type]]), binaryen[type]);
    }
    const typeName = (type) => RESULT_TYPES.find((name) => binaryen[name] === type);
    const bodyName = (name) => `lab_body_${name}`;
    // The function's code moved into a function of its own, and the function itself made a
    // call of it between the two calls to the page.
    const wrap = (name, enter, leave, number) => {
      const fn = module.getFunction(name);
      const { params, results, vars, body } = binaryen.getFunctionInfo(fn);
      module.addFunction(bodyName(name), params, results, vars, body);
      const types = binaryen.expandType(params);
      const args = types.map((type, index) => module.local.get(index, type));
      const called = module.call(bodyName(name), args, results);
      const number32 = module.i32.const(number);
      binaryen.Function.setBody(fn, results === none
        ? module.block(null, [enter(types, args), called, module.call(`${leave}_none`, [number32], none)], none)
        : module.block(null, [enter(types, args), module.call(`${leave}_${typeName(results)}`, [module.i32.const(number), called], results)], results));
    };
    for (const [index, name] of own) {
      wrap(name, () => module.call('lab_enter', [module.i32.const(index)], none), 'lab_leave', index);
    }
    watched.forEach((name, number) => {
      wrap(name, (types) => {
        // Up to three of its arguments, each an address or a size (i32 in a 32-bit module).
        const words = [0, 1, 2].map((at) => (types[at] === binaryen.i32 ? module.local.get(at, binaryen.i32) : module.i32.const(0)));
        return module.call('lab_library_enter', [module.i32.const(number), ...words], none);
      }, 'lab_library_leave', number);
    });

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
      const text = binaryen.emitText(binaryen.getFunctionInfo(module.getFunction(bodyName(name))).body);
      return { storeIds: idsOf(text, 'store_ptr'), loadIds: idsOf(text, 'load_ptr') };
    };
    const functions = Object.fromEntries(own.map(([index, name]) => [index, idsIn(name)]));
    return { wasm: module.emitBinary(), functions, watched };
  } finally {
    module.dispose();
  }
}
