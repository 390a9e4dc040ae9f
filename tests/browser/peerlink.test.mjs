// Two programs linked in headless Chromium: each with its own data root and the same link
// passphrase (deployment file), sharing one rendezvous folder.  Both open the peer-device browser
// from the devices button; a tap on the other links them ("Connected" on both); a right click on
// the connected row offers "Disconnect", which unlinks both.  Then the same through the JSON
// interface, with the rowAction action.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { randomBytes } from 'node:crypto';
import { argument, startProgram, stopStarted, launchChromium, clickIn, screenWhere, actOn, act, openServiceTestPage } from './harness.mjs';

const PROGRAM = argument('program');
const SHOTS = argument('shots');
const LINK_LIMIT = 60000;

let browser;
const started = [];
// Each test's programs meet in a folder of their own, so that they see only each other.
let rendezvous = mkdtempSync(join(tmpdir(), 'vetrix-peers-'));
const rendezvousFolders = [rendezvous];
async function nextTest() {
  await stopStarted(started.splice(0));
  rendezvous = mkdtempSync(join(tmpdir(), 'vetrix-peers-'));
  rendezvousFolders.push(rendezvous);
}
// Made at run time: no passphrase is written in the tests.
const passphrase = randomBytes(16).toString('hex');

before(async () => {
  browser = await launchChromium();
  if (SHOTS) mkdirSync(SHOTS, { recursive: true });
});

after(async () => {
  if (browser) await browser.close();
  await stopStarted(started);
  for (const folder of rendezvousFolders) rmSync(folder, { recursive: true, force: true });
});

async function start() {
  const root = mkdtempSync(join(tmpdir(), 'vetrix-peer-'));
  mkdirSync(join(root, 'Library'), { recursive: true, mode: 0o700 });
  writeFileSync(join(root, 'Library', 'Deployment.plist'),
    '<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict><key>PeerLinkPassphrase</key>' +
    `<string>${passphrase}</string></dict></plist>\n`, { mode: 0o600 });
  const program = await startProgram(PROGRAM, ['--port', '0'], { VETRIX_DATA_ROOT: root, VETRIX_PEER_RENDEZVOUS: rendezvous });
  started.push({ program, root });
  return program;
}

async function shot(page, name) {
  if (SHOTS) await page.screenshot({ path: join(SHOTS, name), fullPage: true });
}

// A page on a new program: the disclaimer accepted, the browser opened from the devices button.
async function openBrowser() {
  const program = await start();
  const { page, errors } = await openServiceTestPage(browser, program);
  await clickIn(page, page.locator('[data-ax="headerView.button.Devices"] button').first());
  const screen = page.locator('.screen-MultipeerBrowserViewController');
  await screen.getByText('Available Kelvos Controllers', { exact: false }).waitFor();
  return { program, page, screen, errors };
}

const row = (screen, cls) => screen.locator(`.cell[data-class="${cls}"], .n[data-class="${cls}"]`);

test('two programs link and unlink in the browser', async () => {
  const a = await openBrowser();
  const b = await openBrowser();
  // Each finds the other in its "Available" section.
  const found = (side) => side.screen.locator('.cell').filter({ hasNotText: 'No Connected Device' }).filter({ hasNotText: 'Connected' });
  await found(a).first().waitFor({ timeout: LINK_LIMIT });
  await found(b).first().waitFor({ timeout: LINK_LIMIT });
  await shot(a.page, 'peerlink-found.png');
  await clickIn(a.page, found(a).first());
  for (const side of [a, b]) await side.screen.getByText('Connected', { exact: true }).waitFor({ timeout: LINK_LIMIT });
  await shot(a.page, 'peerlink-connected.png');

  // A right click on the connected row shows its "Disconnect" button.
  const connected = a.screen.locator('.cell', { has: a.page.getByText('Connected', { exact: true }) }).first();
  await connected.click({ button: 'right' });
  const disconnect = a.screen.locator('.rowactions button', { hasText: 'Disconnect' });
  await disconnect.waitFor();
  await shot(a.page, 'peerlink-disconnect.png');
  await clickIn(a.page, disconnect);
  for (const side of [a, b]) {
    await side.screen.getByText('No Connected Device').waitFor({ timeout: LINK_LIMIT });
    assert.equal(await side.screen.getByText('Connected', { exact: true }).count(), 0);
  }
  await shot(a.page, 'peerlink-disconnected.png');
  assert.deepEqual([...a.errors, ...b.errors], []);
});

// The same through the JSON interface.
test('two programs link and unlink through the JSON interface', async () => {
  await nextTest();
  const open = async () => {
    const program = await start();
    await actOn(program, { text: 'Domora Service' }, { action: 'tap' });
    await screenWhere(program, (s) => s.nodes.some((n) => n.class === 'AlertController'), 'the disclaimer');
    await act(program, { action: 'alertAction', title: 'Accept' });
    await actOn(program, { accessibilityIdentifier: 'headerView.button.Devices' }, { action: 'tap' });
    await screenWhere(program, (s) => s.nodes.some((n) => n.class === 'MultipeerBrowserViewController'), 'the browser');
    return program;
  };
  const a = await open();
  const b = await open();
  const deviceRows = (s) => s.nodes.filter((n) => n.class === 'MultipeerDeviceTableViewCell');
  const connectedRow = (s) => s.nodes.find((n) => n.class === 'ConnectedMultipeerDeviceTableViewCell');
  const hasText = (s, text) => s.nodes.some((n) => n.props.some(([k, v]) => k === 'text' && v === text));
  await screenWhere(a, (s) => deviceRows(s).length > 0, 'the other program found', LINK_LIMIT);
  await screenWhere(b, (s) => deviceRows(s).length > 0, 'the other program found', LINK_LIMIT);
  const table = { accessibilityIdentifier: 'multipeerBrowser.table' };
  await actOn(a, table, { action: 'selectRow', section: 1, row: 0 });
  for (const p of [a, b]) await screenWhere(p, (x) => hasText(x, 'Connected'), '"Connected"', LINK_LIMIT);
  const linked = await screenWhere(a, (x) => connectedRow(x) && connectedRow(x).rowActions, 'the row action');
  assert.deepEqual(connectedRow(linked).rowActions, ['Disconnect']);
  await actOn(a, table, { action: 'rowAction', section: 0, row: 0, title: 'Disconnect' });
  for (const p of [a, b]) await screenWhere(p, (x) => !hasText(x, 'Connected'), 'unlinked', LINK_LIMIT);
});
