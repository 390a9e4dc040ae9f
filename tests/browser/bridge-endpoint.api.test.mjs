// An endpoint added to a bridge on one program's accessories page reaches a second program that
// joined its home world, started as the README says: two data roots with one link passphrase, the
// second joining the first one's world in the same account.  The first had paired the bridge into
// its home before.  The second shows its service-test screen (its accessory registry follows the
// homes from then on); in headless Chromium, "Add endpoint" on the bridge's card of the first one's
// accessories page adds the bridge's spare lightbulb; the second's settings then show it among the
// accessories of its home (JSON interface), and its accessories list has it after the bridge's
// others.  Screenshots of the first one's page are kept.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { randomUUID } from 'node:crypto';
import { argument, launchChromium, screenWhere, act, actOn, nodeWithIdentifier, linkedPrograms, api }
  from './harness.mjs';

const PROGRAM = argument('program');
const SHOTS = argument('shots');
const LIMIT = 60000;
const programs = linkedPrograms(PROGRAM, 'vetrix-endpoint-');
let browser;

before(async () => {
  if (SHOTS) mkdirSync(SHOTS, { recursive: true });
});
after(async () => {
  if (browser) await browser.close();
  await programs.stop();
});

// The first controller's home with the bridge and its two accessories, as the program keeps it
// after pairing: the device's pairing and the home's record.
function pairedBridge(root) {
  const owner = 'owner-endpoint@vetrix.local';
  const id = () => randomUUID().toUpperCase();
  const bridge = id();
  const accessory = (uuid, device, name, bridgeOf) => ({ uuid, device, name, room: '', bridge: bridgeOf });
  const home = {
    uuid: id(), name: 'ZOV Test Home', primary: true, entireHome: id(), owner, users: [],
    accessories: [accessory(bridge, 'bridge', 'Vetrix Bridge', ''),
      accessory(id(), 'bridge/1', 'Bridged Switch', bridge),
      accessory(id(), 'bridge/2', 'Bridged Temperature Sensor', bridge)],
  };
  const folder = join(root, 'Library', 'HomeData');
  writeFileSync(join(folder, 'homes.json'), JSON.stringify({ version: 1, ownerUserID: owner, homes: [home] }),
    { mode: 0o600 });
  writeFileSync(join(folder, 'simulator.json'), JSON.stringify({ pairings: { bridge: 'here' } }), { mode: 0o600 });
}

const tile = (name) => 'Nearby Accessory ' + name;

test('"Add endpoint" on the first program\'s page puts the endpoint in the second one\'s home', async () => {
  const firstRoot = programs.dataRoot();
  pairedBridge(firstRoot);
  const first = await programs.start(firstRoot, []);
  const second = await programs.start(programs.dataRoot(), ['--home-world', join(firstRoot, 'Library', 'HomeData', 'world.sock')]);

  // The second's service-test screen: its accessory registry holds the home's accessories.
  await actOn(second, { text: 'Domora Service' }, { action: 'tap' });
  await screenWhere(second, (s) => s.nodes.some((n) => n.class === 'AlertController'), 'the disclaimer');
  await act(second, { action: 'alertAction', title: 'Accept' });
  await screenWhere(second, (s) => nodeWithIdentifier(s, 'headerView.button.Settings'), 'the header');

  // The person at the bridge, on the first one's accessories page.
  browser = await launchChromium();
  const page = await (await browser.newContext({ viewport: { width: 1200, height: 900 } })).newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(first.address);
  await page.getByRole('link', { name: 'Simulated accessories' }).click();
  const card = page.locator('section.accessory[data-accessory="Vetrix Bridge"]');
  await card.getByText('2 spares left').waitFor();
  if (SHOTS) await card.screenshot({ path: join(SHOTS, 'bridge-endpoint-before.png') });
  await card.getByRole('button', { name: 'Add endpoint' }).click();
  await card.getByText('1 spare left').waitFor();
  const endpoint = page.locator('section.accessory[data-accessory="Bridged Lightbulb"]');
  await endpoint.getByText('bridge/3').waitFor();
  if (SHOTS) {
    await card.screenshot({ path: join(SHOTS, 'bridge-endpoint-added.png') });
    await endpoint.screenshot({ path: join(SHOTS, 'bridge-endpoint-new.png') });
  }
  assert.deepEqual(errors, []);

  // The second's home: its settings show the endpoint beside the bridge's other accessories.
  await actOn(second, { accessibilityIdentifier: 'headerView.button.Settings' }, { action: 'tap' });
  const s = await screenWhere(second, (x) => nodeWithIdentifier(x, tile('Bridged Lightbulb')), 'the endpoint in the second\'s home',
    LIMIT, (x) => '\ntiles: ' + x.nodes.map((n) => n.props.find(([k]) => k === 'accessibilityIdentifier')?.[1])
      .filter((id) => id && id.startsWith('Nearby Accessory')).join(' | '));
  for (const name of ['Vetrix Bridge', 'Bridged Switch', 'Bridged Temperature Sensor'])
    assert.ok(nodeWithIdentifier(s, tile(name)), name + ' is among the second\'s accessories');

  // And the world's accessories as the second lists them: the endpoint after the bridge's others.
  const listed = (await api(second, '/api/accessories')).body.accessories.map((a) => a.identifier);
  const at = listed.indexOf('bridge');
  assert.deepEqual(listed.slice(at, at + 4), ['bridge', 'bridge/1', 'bridge/2', 'bridge/3']);
});
