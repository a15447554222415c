// Starts Debian's Chromium headless for the page's tests, screenshot and benchmark, through
// playwright-core from the project's npm lockfile (no browser of Playwright's own is used).
import { chromium } from 'playwright-core';

// This machine's network is closed: Chromium's own background connections are turned off.
const QUIET = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--disable-default-apps'];

export function launch(executablePath = '/usr/bin/chromium') {
  // Chromium's sandbox cannot start as root, as CI runs.
  const sandbox = process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [];
  // A start takes seconds; the limit is wide for a loaded machine.
  return chromium.launch({ executablePath, headless: true, args: [...QUIET, ...sandbox], timeout: 180_000 });
}
