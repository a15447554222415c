// One small API over the three browser engines the page is tested in, each driven by the tool
// that speaks to it best from Debian's packages, and never downloading a browser or a driver:
//   chromium: Debian's chromium through playwright-core (the Chrome DevTools Protocol);
//   firefox:  Debian's firefox-esr through puppeteer-core over WebDriver BiDi;
//   webkit:   WebKitGTK's MiniBrowser through Debian's WebKitWebDriver with selenium-webdriver.
//
//   const engine = await launch('webkit', { executable, driver });
//   const tab = await engine.open(url, { javaScript: false, viewport: { width, height } });
//   await tab.evaluate(fn, ...args); await tab.click('Run again');
//   await tab.choose('Make standard output fail', 'after line 3');
//   await tab.waitFor(fn, args, ms); await tab.waitForText('Exit status', ms);
//   await tab.setViewport(width, height) (gives the size reached); await tab.screenshot(path); await tab.close();
//   await engine.close();
//
// Functions given to evaluate and waitFor run in the page: they must not use anything from
// this module's scope, and what they return must survive JSON.
import { spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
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

// A page that never answers (a script in an endless loop) must fail a test, not stall it.
const ANSWER_MS = 15000;
const DEFAULT_VIEWPORT = { width: 1280, height: 800 };

function answerWithin(promise, what, ms = ANSWER_MS) {
  let timer;
  const late = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: no answer within ${ms / 1000} s`)), ms);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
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

function findOption(label, text) {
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
function chooseInPage(find, label, text) {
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
  async waitFor(fn, args = [], ms = 10000, what = 'the page') {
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

  waitForText(text, ms = 10000) {
    return this.waitFor(textShown, [text], ms, `waiting for "${text}" on screen`);
  }
}

// --- Chromium ----------------------------------------------------------------------------------

class ChromiumTab extends Tab {
  constructor(context, page) {
    super();
    this.context = context;
    this.page = page;
    this.native = page;
  }

  evaluate(fn, ...args) {
    return answerWithin(this.page.evaluate(`(${fn})(...${JSON.stringify(args)})`), 'evaluate');
  }

  async click(name) {
    const handle = await this.page.evaluateHandle(`(${findButton})(${JSON.stringify(name)})`);
    await answerWithin(handle.asElement().click(), `click on ${name}`);
  }

  async choose(label, text) {
    const pair = await this.page.evaluateHandle(`(${findOption})(${JSON.stringify(label)}, ${JSON.stringify(text)})`);
    const [select, option] = await Promise.all([0, 1].map(async (i) => (await pair.getProperty(String(i))).asElement()));
    await answerWithin(select.selectOption(option), `choosing ${text}`);
  }

  async setViewport(width, height) {
    await this.page.setViewportSize({ width, height });
    return { width, height };
  }

  screenshot(path) {
    return this.page.screenshot({ path, fullPage: true });
  }

  close() {
    return answerWithin(this.context.close(), 'closing a tab').catch(() => {});
  }
}

async function launchChromium(executable) {
  const { launch: launchDebianChromium } = await import('../chromium.mjs');
  const browser = await launchDebianChromium(executable);
  return {
    name: 'chromium',
    version: `Chromium ${browser.version()}`,
    native: browser,
    async open(url, { javaScript = true, viewport = DEFAULT_VIEWPORT, beforeLoad } = {}) {
      const context = await browser.newContext({ javaScriptEnabled: javaScript, viewport });
      const page = await context.newPage();
      const tab = new ChromiumTab(context, page);
      if (beforeLoad) {
        await beforeLoad(tab);
      }
      await answerWithin(page.goto(url), `opening ${url}`);
      return tab;
    },
    close: () => answerWithin(browser.close(), 'closing Chromium').catch(() => {}),
  };
}

// --- Firefox -----------------------------------------------------------------------------------

class FirefoxTab extends Tab {
  constructor(context, page) {
    super();
    this.context = context;
    this.page = page;
    this.native = page;
  }

  evaluate(fn, ...args) {
    return answerWithin(this.page.evaluate(`(${fn})(...${JSON.stringify(args)})`), 'evaluate');
  }

  async click(name) {
    const handle = await this.page.evaluateHandle(`(${findButton})(${JSON.stringify(name)})`);
    await answerWithin(handle.asElement().click(), `click on ${name}`);
  }

  // Over BiDi puppeteer can choose an option only by its value; the page-side choice does
  // what its select() does, for the option the learner reads.
  choose(label, text) {
    return answerWithin(this.page.evaluate(
      `(${chooseInPage})(${findOption}, ${JSON.stringify(label)}, ${JSON.stringify(text)})`), `choosing ${text}`);
  }

  async setViewport(width, height) {
    await this.page.setViewport({ width, height });
    return { width, height };
  }

  screenshot(path) {
    return this.page.screenshot({ path, fullPage: true });
  }

  close() {
    return answerWithin(this.context.close(), 'closing a tab').catch(() => {});
  }
}

async function launchFirefox(executable) {
  const { default: puppeteer } = await import('puppeteer-core');
  // JavaScript can be turned off only for the whole browser (a preference): a second
  // Firefox is started for that, when first asked for.
  const start = (prefs = {}) => puppeteer.launch({
    browser: 'firefox', executablePath: executable, headless: true, timeout: 60000,
    extraPrefsFirefox: {
      // No updates, reports, studies or remote settings: this machine has no network.
      'app.update.disabledForTesting': true, 'datareporting.policy.dataSubmissionEnabled': false,
      'toolkit.telemetry.enabled': false, 'app.normandy.enabled': false, 'browser.region.network.url': '',
      ...prefs,
    },
  });
  const browser = await start();
  let withoutJavaScript = null;
  const stop = async (instance) => {
    if (instance) {
      await answerWithin(instance.close(), 'closing Firefox').catch(() => instance.process()?.kill('SIGKILL'));
    }
  };
  return {
    name: 'firefox',
    version: `Firefox ${(await browser.version()).replace(/^firefox\//, '')}`,
    native: browser,
    async open(url, { javaScript = true, viewport = DEFAULT_VIEWPORT, beforeLoad } = {}) {
      if (!javaScript && !withoutJavaScript) {
        withoutJavaScript = await start({ 'javascript.enabled': false });
      }
      const context = await (javaScript ? browser : withoutJavaScript).createBrowserContext();
      const page = await context.newPage();
      page.setDefaultTimeout(ANSWER_MS);
      await page.setViewport(viewport);
      const tab = new FirefoxTab(context, page);
      if (beforeLoad) {
        await beforeLoad(tab);
      }
      await answerWithin(page.goto(url), `opening ${url}`);
      return tab;
    },
    close: async () => {
      await stop(withoutJavaScript);
      await stop(browser);
    },
  };
}

// --- WebKit ------------------------------------------------------------------------------------

class WebKitTab extends Tab {
  constructor(driver, handle, closeSession) {
    super();
    this.driver = driver;
    this.handle = handle;
    this.closeSession = closeSession;
    this.native = driver;
  }

  async evaluate(fn, ...args) {
    const result = await answerWithin(this.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       Promise.resolve().then(() => (${fn})(...${JSON.stringify(args)}))
         .then((value) => done({ value: value === undefined ? null : value }), (error) => done({ error: String(error) }));`),
    'evaluate');
    if ('error' in result) {
      throw new Error(result.error);
    }
    return result.value;
  }

  async click(name) {
    const element = await this.driver.executeScript(`return (${findButton})(arguments[0])`, name);
    await answerWithin(element.click(), `click on ${name}`);
  }

  // WebDriver's click on an <option> chooses it as a person's choice does, with its events.
  async choose(label, text) {
    const option = await this.driver.executeScript(`return (${findOption})(arguments[0], arguments[1])[1]`, label, text);
    await answerWithin(option.click(), `choosing ${text}`);
  }

  // WebDriver sizes the window; the viewport is what is left inside MiniBrowser's frame.
  // MiniBrowser's toolbar keeps its window from being narrower than about 450 pixels, so
  // the size reached is returned.
  async setViewport(width, height) {
    const window = this.driver.manage().window();
    const inner = () => this.driver.executeScript('return [innerWidth, innerHeight]');
    await window.setRect({ width, height });
    const [innerWidth, innerHeight] = await inner();
    if (innerWidth !== width || innerHeight !== height) {
      await window.setRect({ width: 2 * width - innerWidth, height: 2 * height - innerHeight });
    }
    const [reachedWidth, reachedHeight] = await inner();
    return { width: reachedWidth, height: reachedHeight };
  }

  async screenshot(path) {
    writeFileSync(path, Buffer.from(await this.driver.takeScreenshot(), 'base64'));
  }

  async close() {
    await answerWithin(this.closeSession(), 'closing a window').catch(() => {});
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

async function launchWebKit(executable, driverPath) {
  const { Builder } = await import('selenium-webdriver');
  const { default: remote } = await import('selenium-webdriver/remote/index.js');
  const xvfb = await startXvfb();
  const sessions = [];
  const stopAll = async () => {
    for (const { driver, service } of sessions.splice(0).reverse()) {
      if (driver) {
        await answerWithin(driver.quit(), 'closing MiniBrowser').catch(() => {});
      }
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
    const address = await service.start(20000);
    entry.driver = await answerWithin(new Builder().usingServer(address).withCapabilities({
      browserName: 'MiniBrowser',
      'webkitgtk:browserOptions': {
        binary: executable, args: ['--automation', ...(javaScript ? [] : ['--enable-javascript=false'])],
      },
    }).build(), 'starting MiniBrowser', 30000);
    await entry.driver.manage().setTimeouts({ script: ANSWER_MS, pageLoad: ANSWER_MS });
    return entry.driver;
  };
  try {
    const main = await session(true);
    const capabilities = await main.getCapabilities();
    const first = await main.getWindowHandle();
    let withoutJavaScript = null;
    return {
      name: 'webkit',
      version: `WebKitGTK ${capabilities.get('browserVersion')} (MiniBrowser)`,
      native: main,
      async open(url, { javaScript = true, viewport = DEFAULT_VIEWPORT, beforeLoad } = {}) {
        let driver = main;
        if (!javaScript) {
          driver = withoutJavaScript = withoutJavaScript || await session(false);
        } else {
          await main.switchTo().newWindow('window');
        }
        const handle = await driver.getWindowHandle();
        const closeWindow = async () => {
          if (driver === main) {
            await main.close();
            await main.switchTo().window(first);
          } else {
            await driver.get('about:blank');
          }
        };
        const tab = new WebKitTab(driver, handle, closeWindow);
        await tab.setViewport(viewport.width, viewport.height);
        if (beforeLoad) {
          await beforeLoad(tab);
        }
        await answerWithin(driver.get(url), `opening ${url}`);
        return tab;
      },
      close: stopAll,
    };
  } catch (error) {
    await stopAll();
    throw error;
  }
}

// Starts an engine: name is one of ENGINES; executable (and for webkit, driver) default to
// Debian's paths.
export function launch(name, { executable, driver } = {}) {
  const paths = { ...DEFAULTS[name] };
  if (executable) {
    paths.executable = executable;
  }
  if (driver) {
    paths.driver = driver;
  }
  switch (name) {
    case 'chromium':
      return launchChromium(paths.executable);
    case 'firefox':
      return launchFirefox(paths.executable);
    case 'webkit':
      return launchWebKit(paths.executable, paths.driver);
    default:
      throw new Error(`no engine named ${name}: one of ${ENGINES.join(', ')}`);
  }
}
