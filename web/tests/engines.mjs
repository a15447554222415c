// One small API over the three browser engines the page is tested in, each driven by the tool
// that speaks to it best from Debian's packages, and never downloading a browser or a driver:
//   chromium: Debian's chromium through playwright-core (the Chrome DevTools Protocol);
//   firefox:  Debian's firefox-esr through puppeteer-core over WebDriver BiDi;
//   webkit:   WebKitGTK's MiniBrowser through Debian's WebKitWebDriver with selenium-webdriver.
//
//   const engine = await launch('webkit', { executable, driver });
//   const tab = await engine.open(url, { javaScript: false, viewport: { width, height } });
//   (forcedColors: true forces colours as a reader's setting does, in Chromium and Firefox);
//   await tab.evaluate(fn, ...args); await tab.click('Run again');
//   await tab.choose('Make standard output fail', 'after line 3');
//   await tab.waitFor(fn, args, ms); await tab.waitForText('Exit status', ms);
//   await tab.setViewport(width, height) (gives the size reached); await tab.screenshot(path); await tab.close();
//   await engine.close();
//
// Functions given to evaluate and waitFor run in the page: they must not use anything from
// this module's scope, and what they return must survive JSON.
import { spawn } from 'node:child_process';
import { existsSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';

export const ENGINES = ['chromium', 'firefox', 'webkit'];
export const DEFAULTS = {
  chromium: { executable: '/usr/bin/chromium' },
  firefox: { executable: '/usr/bin/firefox-esr' },
  webkit: {
    executable: '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser',
    driver: '/usr/bin/WebKitWebDriver',
  },
};

// A page that never answers (a script in an endless loop) must fail a test, not stall it;
// and once one has not answered, the engine is not asked again: the tests that follow fail at
// once instead of each waiting its turn. The limits catch a page that hangs, not a slow one:
// an answer or a change on screen takes well under a second on an idle machine, and the tests
// share a loaded one, so each limit is a minute.
const ANSWER_MS = 60_000;
export const WAIT_MS = 60_000;
// Starting a browser takes a few seconds on an idle machine.
const START_MS = 180_000;
const DEFAULT_VIEWPORT = { width: 1280, height: 800 };

function answerWithin(promise, what, ms = ANSWER_MS) {
  let timer;
  const late = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: no answer within ${ms / 1000} s`)), ms);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

function answering(state) {
  return async (start, what) => {
    if (state.stuck) {
      throw new Error(`${what}: not asked, the browser stopped answering earlier (${state.stuck})`);
    }
    try {
      return await answerWithin(start(), what);
    } catch (error) {
      if (/no answer within/.test(error.message)) {
        state.stuck = error.message;
      }
      throw error;
    }
  };
}

// The processes an engine started, below this one, with their start times (a number freed
// and reused by another process is not taken for them).
function processTree(root = process.pid) {
  if (!existsSync('/proc')) {
    return [];
  }
  const stats = readdirSync('/proc').filter((entry) => /^\d+$/.test(entry)).flatMap((pid) => {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      return [{ pid: Number(pid), parent: Number(fields[1]), start: fields[19] }];
    } catch {
      return [];
    }
  });
  const tree = [];
  for (let parents = new Set([root]); parents.size > 0;) {
    const children = stats.filter((stat) => parents.has(stat.parent));
    tree.push(...children);
    parents = new Set(children.map((child) => child.pid));
  }
  return tree;
}

// Closes an engine as asked, then ends whatever it left running. A browser process stuck in a
// page's endless loop does not end when its parent does, and would go on using a core.
async function closeAll(before, close) {
  const known = new Set(before.map((entry) => `${entry.pid} ${entry.start}`));
  const ours = processTree().filter((entry) => !known.has(`${entry.pid} ${entry.start}`));
  await answerWithin(Promise.resolve().then(close), 'closing the browser', 15000).catch(() => {});
  for (const entry of processTree().concat(ours)) {
    if (!known.has(`${entry.pid} ${entry.start}`)) {
      try {
        const stat = readFileSync(`/proc/${entry.pid}/stat`, 'utf8');
        if (stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19] === entry.start) {
          process.kill(entry.pid, 'SIGKILL');
        }
      } catch {
        // Already gone.
      }
    }
  }
}

// The page-side halves of click and choose: controls found as a learner finds them, by the
// text they show or the label that names them.
function findButton(name) {
  const shown = (element) => element.checkVisibility ? element.checkVisibility() : element.getClientRects().length > 0;
  const nameOf = (element) => (element.getAttribute('aria-label') || element.innerText || '').replace(/\s+/g, ' ').trim();
  const found = [...document.querySelectorAll('button, [role="button"], input[type="button"], input[type="submit"]')]
    .filter((element) => shown(element) && (nameOf(element) === name || element.value === name));
  if (found.length !== 1) {
    throw new Error(`${found.length} visible buttons named "${name}"`);
  }
  return found[0];
}

export function findOption(label, text) {
  const clean = (words) => (words || '').replace(/\s+/g, ' ').trim();
  const labelOf = (select) => clean(select.getAttribute('aria-label')) ||
    [...(select.labels || [])].map((element) => clean(element.innerText)).join(' ');
  const selects = [...document.querySelectorAll('select')].filter((select) => labelOf(select).startsWith(label));
  if (selects.length !== 1) {
    throw new Error(`${selects.length} selects labelled "${label}"`);
  }
  const options = [...selects[0].options].filter((option) => clean(option.text) === text);
  if (options.length !== 1) {
    throw new Error(`${options.length} choices "${text}" in the select labelled "${label}"`);
  }
  return [selects[0], options[0]];
}

// The same as puppeteer's and Playwright's own select: the choice made, then the events a
// person's choice fires.
export function chooseInPage(find, label, text) {
  const [select, option] = find(label, text);
  select.focus();
  select.selectedIndex = option.index;
  select.dispatchEvent(new Event('input', { bubbles: true }));
  select.dispatchEvent(new Event('change', { bubbles: true }));
}

function textShown(text) {
  return document.body !== null && document.body.innerText.replace(/\s+/g, ' ').includes(text);
}

// What every engine's tab shares: waiting, by polling the page, and the page-side choices.
class Tab {
  async waitFor(fn, args = [], ms = WAIT_MS, what = 'the page') {
    const until = Date.now() + ms;
    for (;;) {
      const value = await this.evaluate(fn, ...args);
      if (value) {
        return value;
      }
      if (Date.now() > until) {
        throw new Error(`${what}: not so within ${ms / 1000} s`);
      }
      await sleep(40);
    }
  }

  waitForText(text, ms = WAIT_MS) {
    return this.waitFor(textShown, [text], ms, `waiting for "${text}" on screen`);
  }
}

// --- Chromium ----------------------------------------------------------------------------------

// A tab of an engine driven through a page object (playwright-core's or puppeteer-core's, which
// agree on these calls); each engine's own way of choosing and sizing is its subclass's.
class PageTab extends Tab {
  constructor(answer, context, page) {
    super();
    Object.assign(this, { answer, context, page, native: page });
  }

  evaluate(fn, ...args) {
    return this.answer(() => this.page.evaluate(`(${fn})(...${JSON.stringify(args)})`), 'evaluate');
  }

  click(name) {
    return this.answer(async () => {
      const handle = await this.page.evaluateHandle(`(${findButton})(${JSON.stringify(name)})`);
      await handle.asElement().click();
    }, `click on ${name}`);
  }

  screenshot(path) {
    return this.answer(() => this.page.screenshot({ path, fullPage: true }), 'screenshot');
  }

  close() {
    return answerWithin(this.context.close(), 'closing a tab').catch(() => {});
  }
}

class ChromiumTab extends PageTab {
  choose(label, text) {
    return this.answer(async () => {
      const pair = await this.page.evaluateHandle(`(${findOption})(${JSON.stringify(label)}, ${JSON.stringify(text)})`);
      const [select, option] = await Promise.all([0, 1].map(async (i) => (await pair.getProperty(String(i))).asElement()));
      await select.selectOption(option);
    }, `choosing ${text}`);
  }

  async setViewport(width, height) {
    await this.answer(() => this.page.setViewportSize({ width, height }), 'sizing the viewport');
    return { width, height };
  }
}

async function launchChromium(executable, answer) {
  const { launch: launchDebianChromium } = await import('../build-tools/chromium.mjs');
  const browser = await launchDebianChromium(executable);
  return {
    version: `Chromium ${browser.version()}`,
    native: browser,
    async open(url, { javaScript = true, forcedColors = false, viewport = DEFAULT_VIEWPORT, beforeLoad } = {}) {
      const context = await answer(() => browser.newContext({
        javaScriptEnabled: javaScript, viewport, forcedColors: forcedColors ? 'active' : 'none',
      }), 'a new tab');
      context.setDefaultTimeout(ANSWER_MS);
      const tab = new ChromiumTab(answer, context, await context.newPage());
      if (beforeLoad) {
        await beforeLoad(tab);
      }
      await answer(() => tab.page.goto(url), `opening ${url}`);
      return tab;
    },
    close: () => browser.close(),
  };
}

// --- Firefox -----------------------------------------------------------------------------------

class FirefoxTab extends PageTab {
  // Over BiDi puppeteer can choose an option only by its value; the page-side choice does
  // what its select() does, for the option the learner reads.
  choose(label, text) {
    return this.answer(() => this.page.evaluate(
      `(${chooseInPage})(${findOption}, ${JSON.stringify(label)}, ${JSON.stringify(text)})`), `choosing ${text}`);
  }

  async setViewport(width, height) {
    await this.answer(() => this.page.setViewport({ width, height }), 'sizing the viewport');
    return { width, height };
  }
}

async function launchFirefox(executable, answer) {
  const { default: puppeteer } = await import('puppeteer-core');
  // JavaScript can be turned off, and colours forced (as "Override the colours specified by the
  // page: Always" does), only for the whole browser (preferences): another Firefox is started
  // for each such set, when first asked for.
  const start = (prefs = {}) => puppeteer.launch({
    browser: 'firefox', executablePath: executable, headless: true, timeout: START_MS,
    extraPrefsFirefox: {
      // No updates, reports, studies or remote settings: this machine has no network.
      'app.update.disabledForTesting': true, 'datareporting.policy.dataSubmissionEnabled': false,
      'toolkit.telemetry.enabled': false, 'app.normandy.enabled': false, 'browser.region.network.url': '',
      ...prefs,
    },
  });
  const browser = await start();
  const others = new Map();
  const browserFor = async (prefs) => {
    const key = JSON.stringify(prefs);
    if (key === '{}') {
      return browser;
    }
    if (!others.has(key)) {
      others.set(key, await start(prefs));
    }
    return others.get(key);
  };
  return {
    version: `Firefox ${(await browser.version()).replace(/^firefox\//, '')}`,
    native: browser,
    async open(url, { javaScript = true, forcedColors = false, viewport = DEFAULT_VIEWPORT, beforeLoad } = {}) {
      const chosen = await browserFor({
        ...(!javaScript && { 'javascript.enabled': false }), ...(forcedColors && { 'browser.display.document_color_use': 2 }),
      });
      const context = await answer(() => chosen.createBrowserContext(), 'a new tab');
      const page = await answer(() => context.newPage(), 'a new tab');
      page.setDefaultTimeout(ANSWER_MS);
      await answer(() => page.setViewport(viewport), 'sizing the viewport');
      const tab = new FirefoxTab(answer, context, page);
      if (beforeLoad) {
        await beforeLoad(tab);
      }
      await answer(() => page.goto(url), `opening ${url}`);
      return tab;
    },
    close: async () => {
      for (const other of others.values()) {
        await answerWithin(other.close(), 'closing Firefox').catch(() => {});
      }
      await answerWithin(browser.close(), 'closing Firefox').catch(() => {});
    },
  };
}

// --- WebKit ------------------------------------------------------------------------------------

class WebKitTab extends Tab {
  constructor(answer, driver, closeWindow) {
    super();
    Object.assign(this, { answer, driver, closeWindow, native: driver });
  }

  async evaluate(fn, ...args) {
    const result = await this.answer(() => this.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       Promise.resolve().then(() => (${fn})(...${JSON.stringify(args)}))
         .then((value) => done({ value: value === undefined ? null : value }), (error) => done({ error: String(error) }));`),
    'evaluate');
    if ('error' in result) {
      throw new Error(result.error);
    }
    return result.value;
  }

  click(name) {
    return this.answer(async () => {
      const element = await this.driver.executeScript(`return (${findButton})(arguments[0])`, name);
      await element.click();
    }, `click on ${name}`);
  }

  // WebDriver's click on an <option> chooses it as a person's choice does, with its events.
  choose(label, text) {
    return this.answer(async () => {
      const option = await this.driver.executeScript(`return (${findOption})(arguments[0], arguments[1])[1]`, label, text);
      await option.click();
    }, `choosing ${text}`);
  }

  // WebDriver sizes the window; the viewport is what is left inside MiniBrowser's frame.
  // MiniBrowser's toolbar keeps its window from being narrower than about 450 pixels, so
  // the size reached is returned.
  setViewport(width, height) {
    return this.answer(async () => {
      const window = this.driver.manage().window();
      const inner = () => this.driver.executeScript('return [innerWidth, innerHeight]');
      await window.setRect({ width, height });
      const [innerWidth, innerHeight] = await inner();
      if (innerWidth !== width || innerHeight !== height) {
        await window.setRect({ width: 2 * width - innerWidth, height: 2 * height - innerHeight });
      }
      const [reachedWidth, reachedHeight] = await inner();
      return { width: reachedWidth, height: reachedHeight };
    }, 'sizing the viewport');
  }

  screenshot(path) {
    return this.answer(async () => writeFileSync(path, Buffer.from(await this.driver.takeScreenshot(), 'base64')), 'screenshot');
  }

  close() {
    return answerWithin(this.closeWindow(), 'closing a window').catch(() => {});
  }
}

// MiniBrowser has no headless mode: it draws into an X server of its own, started here.
async function startXvfb() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1200x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  const display = await answerWithin(new Promise((resolve, reject) => {
    xvfb.once('error', reject);
    xvfb.once('exit', (code) => reject(new Error(`Xvfb ended at once (status ${code})`)));
    xvfb.stdio[3].once('data', (data) => resolve(`:${String(data).trim()}`));
  }), 'starting Xvfb');
  return { display, stop: () => xvfb.kill() };
}

async function launchWebKit(executable, driverPath, answer) {
  const { Builder } = await import('selenium-webdriver');
  const { default: remote } = await import('selenium-webdriver/remote/index.js');
  const xvfb = await startXvfb();
  const sessions = [];
  const close = async () => {
    for (const { driver, service } of sessions.splice(0).reverse()) {
      await answerWithin(driver?.quit(), 'closing MiniBrowser').catch(() => {});
      await service.kill().catch(() => {});
    }
    xvfb.stop();
  };
  // WebKitWebDriver holds one session at a time, so each session has a driver of its own.
  // The driver is named outright, so selenium never looks for one (or downloads one) itself.
  // MiniBrowser reads WebKit's settings from its command line; JavaScript is one of them.
  const session = async (javaScript) => {
    const service = new remote.DriverService.Builder(driverPath).setLoopback(true)
      .setEnvironment({ ...process.env, DISPLAY: xvfb.display }).build();
    const entry = { service, driver: null };
    sessions.push(entry);
    const address = await service.start(START_MS);
    entry.driver = await answerWithin(new Builder().usingServer(address).withCapabilities({
      browserName: 'MiniBrowser',
      'webkitgtk:browserOptions': {
        binary: executable, args: ['--automation', ...(javaScript ? [] : ['--enable-javascript=false'])],
      },
    }).build(), 'starting MiniBrowser', START_MS);
    await entry.driver.manage().setTimeouts({ script: ANSWER_MS, pageLoad: ANSWER_MS });
    return entry.driver;
  };
  try {
    const main = await session(true);
    const capabilities = await main.getCapabilities();
    const first = await main.getWindowHandle();
    let withoutJavaScript = null;
    return {
      version: `WebKitGTK ${capabilities.get('browserVersion')} (MiniBrowser)`,
      native: main,
      async open(url, { javaScript = true, forcedColors = false, viewport = DEFAULT_VIEWPORT, beforeLoad } = {}) {
        if (forcedColors) {
          throw new Error('WebKitGTK has no forced colours to turn on');
        }
        let driver = main;
        let handle = null;
        if (!javaScript) {
          driver = withoutJavaScript = withoutJavaScript || await session(false);
        } else {
          await answer(() => main.switchTo().newWindow('window'), 'a new window');
          handle = await answer(() => main.getWindowHandle(), 'the new window');
        }
        // One driver holds every window: each tab's commands go to its own window, whichever
        // window another tab opened or closed last.
        const ownWindow = (start, what) => answer(async () => {
          if (handle) {
            await driver.switchTo().window(handle);
          }
          return start();
        }, what);
        const closeWindow = async () => {
          if (driver === main) {
            await main.switchTo().window(handle);
            await main.close();
            await main.switchTo().window(first);
          } else {
            await driver.get('about:blank');
          }
        };
        const tab = new WebKitTab(ownWindow, driver, closeWindow);
        await tab.setViewport(viewport.width, viewport.height);
        if (beforeLoad) {
          await beforeLoad(tab);
        }
        await answer(() => driver.get(url), `opening ${url}`);
        return tab;
      },
      close,
    };
  } catch (error) {
    await close();
    throw error;
  }
}

// Starts an engine: name is one of ENGINES; executable (and for webkit, driver) default to
// Debian's paths.
export async function launch(name, { executable, driver } = {}) {
  const paths = { ...DEFAULTS[name], ...(executable && { executable }), ...(driver && { driver }) };
  const before = processTree();
  const answer = answering({ stuck: null });
  let engine;
  try {
    switch (name) {
      case 'chromium':
        engine = await launchChromium(paths.executable, answer);
        break;
      case 'firefox':
        engine = await launchFirefox(paths.executable, answer);
        break;
      case 'webkit':
        engine = await launchWebKit(paths.executable, paths.driver, answer);
        break;
      default:
        throw new Error(`no engine named ${name}: one of ${ENGINES.join(', ')}`);
    }
  } catch (error) {
    await closeAll(before, () => {});
    throw error;
  }
  return { ...engine, name, close: () => closeAll(before, engine.close) };
}
