// Tap to re-rendered page: clicks the fixture's button 200 times in headless Chromium, timing
// each from just before the click until a MutationObserver sees the label change.  Baseline, in
// the same page and run: POST /api/ping, a main-queue hop answered on the event stream.
//   node bench/webui/tap-to-render.mjs --fixture build/release/bin/webui_bench_fixture [--rounds 200]
import { argument, startProgram, exitWithin, launchChromium } from '../../tests/browser/harness.mjs';

const FIXTURE = argument('fixture');
const ROUNDS = Number(argument('rounds') || 200);

const browser = await launchChromium();
const fixture = await startProgram(FIXTURE);
try {
  const page = await (await browser.newContext()).newPage();
  await page.goto(fixture.address);
  await page.locator('#status', { hasText: 'live' }).waitFor();
  await page.locator('[data-ax="tap"] button').waitFor();

  const result = await page.evaluate(async (rounds) => {
    const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
    const tap = () => new Promise((resolve) => {
      const label = document.querySelector('[data-ax="count"]');
      const before = label.textContent;
      const observer = new MutationObserver(() => {
        if (label.textContent !== before) { observer.disconnect(); resolve(performance.now() - t0); }
      });
      observer.observe(label, { childList: true, subtree: true, characterData: true });
      const button = document.querySelector('[data-ax="tap"] button');
      const t0 = performance.now();
      button.click();
    });
    let seq = 0;
    const ping = () => new Promise((resolve) => {
      const mine = ++seq;
      const onPong = (e) => {
        if (e.detail.seq === mine) { window.removeEventListener('vetrix-pong', onPong); resolve(performance.now() - t0); }
      };
      window.addEventListener('vetrix-pong', onPong);
      const t0 = performance.now();
      fetch('/api/ping', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ seq: mine }) });
    });
    const taps = [];
    const pings = [];
    for (let i = 0; i < rounds; i++) {
      pings.push(await ping());
      await sleep(5);
      taps.push(await tap());
      await sleep(5);
    }
    return { taps, pings };
  }, ROUNDS);

  const stats = (xs) => {
    const s = [...xs].sort((a, b) => a - b);
    const at = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
    return { median: at(0.5), p95: at(0.95), min: s[0], max: s[s.length - 1] };
  };
  const tap = stats(result.taps);
  const ping = stats(result.pings);
  const fmt = (x) => x.toFixed(2).padStart(7);
  console.log(`rounds ${ROUNDS}`);
  console.log(`                 median     p95     min     max  (ms)`);
  console.log(`tap to render  ${fmt(tap.median)} ${fmt(tap.p95)} ${fmt(tap.min)} ${fmt(tap.max)}`);
  console.log(`ping baseline  ${fmt(ping.median)} ${fmt(ping.p95)} ${fmt(ping.min)} ${fmt(ping.max)}`);
  console.log(`median ratio   ${(tap.median / ping.median).toFixed(2)} (goal <= 3)   p95 ${tap.p95.toFixed(1)} ms (goal < 100)`);
} finally {
  await browser.close();
  fixture.child.kill('SIGTERM');
  await exitWithin(fixture.child, 5000);
}
