// The recorded runs of other platforms, in the same form as the live run, and every run the
// learner can choose.
import { unpacked } from '../common/packed.js';
import { parseReport } from '../common/report-model.js';
import { howMade } from './predict.js';

// The recordings as the page carries them, gzipped: none until loadRecordings has read them.
export let recordings = [];
export async function loadRecordings() {
  recordings = JSON.parse(new TextDecoder().decode(await unpacked('recordings')));
}

// How a run was made, in plain words: for the banner, and shorter for the choice of run.
const MADE = {
  native: ['run natively on a PC', 'natively'],
  qemu: ['emulated on a PC by qemu', 'emulated by qemu'],
  wine: ['run under wine (emulated by qemu on a PC)', 'under wine, emulated by qemu'],
};

export function recordedRun(recording, index) {
  const report = parseReport(recording.stdout);
  const bytes = recording.bytes && Object.fromEntries(Object.entries(recording.bytes)
    .map(([name, text]) => [name, text.split(' ').map((byte) => parseInt(byte, 16))]));
  const made = howMade(recording.ran);
  return {
    live: false, key: `recording-${index}`, stdout: recording.stdout, stderr: '', status: null, report, bytes,
    pointerSize: recording.pointerSize, byteOrder: recording.byteOrder, made, platform: recording.platform,
    about: `${recording.platform}, ${recording.build.split(' ')[0]} build, ${MADE[made][0]}, recorded on ${recording.recorded}.`,
    recorded: `Built as ${recording.build}, with ${recording.flags}. It ran ${recording.ran.replace(/this machine/g, 'the PC that made the recordings')}. ` +
      recording.bytesNote,
    nextRun: recording.nextRun || null,
  };
}

// A recording's label in the choice of run.
export function recordingLabel(recording) {
  return `Recorded: ${recording.platform}, ${recording.build.split(' ')[0]} build, ${MADE[howMade(recording.ran)][1]}`;
}

// All runs the learner can choose, by their place in the choice of run (0 is the live run).
export function practiceRuns() {
  return [{ index: 0, key: 'live', pointerSize: 4, byteOrder: 'little' },
    ...recordings.map((recording, index) => ({ index: index + 1, key: `recording-${index}`, pointerSize: recording.pointerSize, byteOrder: recording.byteOrder }))];
}
