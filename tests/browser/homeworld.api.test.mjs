// Two programs on one simulated home, started as the README says: two data roots with one link
// passphrase, the second joining the first one's home world through its socket.  Through the JSON
// interface the second lists the first one's accessories (its paired lightbulb among them), a value
// changed on the second one's accessories page shows on the first's, and when the first stops the
// second keeps running and its controller panel says the world is gone.  A screenshot of the
// second one's accessories page is kept.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { argument, exitWithin, launchChromium, linkedPrograms, api } from './harness.mjs';

const PROGRAM = argument('program');
const SHOTS = argument('shots');
const programs = linkedPrograms(PROGRAM, 'vetrix-world-');
let browser;

before(async () => {
  if (SHOTS) mkdirSync(SHOTS, { recursive: true });
});
after(async () => {
  if (browser) await browser.close();
  await programs.stop();
});

const brightnessOf = (accessory) => accessory.values.find((v) => v.characteristic === 'Brightness')?.value;

async function until(what, check, ms = 20000) {
  const end = Date.now() + ms;
  for (;;) {
    const got = await check();
    if (got) return got;
    if (Date.now() > end) throw new Error('gave up waiting: ' + what);
    await new Promise((r) => setTimeout(r, 100));
  }
}

test('a second program joins the first one\'s home world and acts on its accessories', async () => {
  const firstRoot = programs.dataRoot();
  // The first controller paired the lightbulb before (its device pairing, as the program keeps it).
  writeFileSync(join(firstRoot, 'Library', 'HomeData', 'simulator.json'),
    JSON.stringify({ pairings: { lightbulb: 'here' } }), { mode: 0o600 });
  const first = await programs.start(firstRoot, []);
  const socket = join(firstRoot, 'Library', 'HomeData', 'world.sock');
  const second = await programs.start(programs.dataRoot(), ['--home-world', socket, '--account', 'second@vetrix.test']);

  const own = (await api(first, '/api/accessories')).body.accessories;
  const joined = (await api(second, '/api/accessories')).body.accessories;
  assert.deepEqual(joined.map((a) => a.identifier), own.map((a) => a.identifier), 'the second lists the first one\'s accessories');
  const bulb = joined.find((a) => a.identifier === 'lightbulb');
  assert.ok(bulb && bulb.paired, 'the first one\'s paired lightbulb');

  const panel = (await api(second, '/api/controller')).body;
  assert.equal(panel.account, 'second@vetrix.test', 'the panel stays the second one\'s own');
  assert.equal(panel.world, 'joined');
  assert.equal((await api(first, '/api/controller')).body.world, 'own');

  const target = brightnessOf(bulb) === 30 ? 31 : 30;
  const acted = await api(second, '/api/accessories/act',
    { accessory: 'Vetrix Lightbulb', action: 'changeValue', characteristic: 'Brightness', value: target });
  assert.equal(acted.status, 200, JSON.stringify(acted.body));
  assert.equal(brightnessOf(acted.body.accessory), target);
  await until('the first shows the value changed on the second', async () => {
    const a = (await api(first, '/api/accessory?name=lightbulb')).body;
    return brightnessOf(a) === target;
  });
  // An unknown accessory is the host's answer: a 404 naming it.
  const unknown = await api(second, '/api/accessories/act', { accessory: 'No Such Thing', action: 'identify' });
  assert.equal(unknown.status, 404);

  if (SHOTS) {
    browser = await launchChromium();
    const page = await (await browser.newContext({ viewport: { width: 1200, height: 900 } })).newPage();
    await page.goto(second.address);
    await page.getByRole('link', { name: 'Simulated accessories' }).click();
    await page.getByText('joined home world').waitFor();
    await page.getByText('Vetrix Lightbulb').first().waitFor();
    await page.screenshot({ path: join(SHOTS, 'homeworld-joined.png') });
  }

  // The first stops: the second keeps running and says its world is gone.
  first.child.kill('SIGTERM');
  await exitWithin(first.child, 10000);
  await until('the second says the world is gone', async () => (await api(second, '/api/controller')).body.world === 'gone');
  assert.equal((await api(second, '/api/accessories/act', { accessory: 'lightbulb', action: 'identify' })).status, 503);
  assert.equal(second.child.exitCode, null, 'the second keeps running');
});
