// TCICF011-021 end to end through the JSON interface of the program the README starts, with the
// page open in headless Chromium: while the case streams the camera's picture, a change of Night
// Vision made on the Simulated accessories page shows in the camera view's picture (in the JSON
// screen, in the drawn page and in the accessories listing).  The person then confirms every
// control and the console ends with one verdict line.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { argument, stopStarted, screenWhere as waitForScreen, act, actOn, nodeWithIdentifier, prop,
  launchChromium, openPage, startOnNewRoot } from './harness.mjs';

const PROGRAM = argument('program');
const SHOTS = argument('shots');
// The camera's setup code, "101-48-007" in resources/accessories/camera.json, as digits.
const SETUP_CODE = '10148007';
const CAMERA = 'Vetrix Camera';

const started = [];
let browser;

after(async () => {
  if (browser) await browser.close();
  await stopStarted(started);
});

const console_ = (s) => prop(nodeWithIdentifier(s, 'headerView.textView.Console'), 'text') || '';
const cameraView = (s) => s.nodes.find((n) => n.kind === 'CameraView');
const alertOf = (s) => s.nodes.find((n) => n.class === 'AlertController');

function screenWhere(program, found, what, ms = 60000) {
  return waitForScreen(program, found, what, ms, (s) => '\nconsole:' + console_(s) + '\ncamera: ' +
    JSON.stringify(cameraView(s) && cameraView(s).props) + '\nalert: ' + JSON.stringify(alertOf(s) && alertOf(s).props));
}

async function accessories(program, body) {
  const res = await fetch(program.origin + (body ? '/api/accessories/act' : '/api/accessories'), {
    method: body ? 'POST' : 'GET',
    headers: { Authorization: 'Bearer ' + program.token, 'Content-Type': 'application/json' },
    body: body ? JSON.stringify(body) : undefined,
  });
  assert.equal(res.status, 200, await res.clone().text());
  return res.json();
}

test('a Night Vision change on the device shows in the streaming camera view, and every control passes', async () => {
  const program = await startOnNewRoot(started, PROGRAM, 'vetrix-tcicf011-');

  // The disclaimer, the camera picked in the settings with its setup code, the case added, Play.
  await actOn(program, { text: 'Domora Service' }, { action: 'tap' });
  await screenWhere(program, (s) => alertOf(s), 'the disclaimer');
  await act(program, { action: 'alertAction', title: 'Accept' });
  await actOn(program, { accessibilityIdentifier: 'headerView.button.Settings' }, { action: 'tap' });
  const tile = 'Nearby Accessory ' + CAMERA;
  await screenWhere(program, (s) => nodeWithIdentifier(s, tile), 'the camera among the nearby accessories');
  await actOn(program, { accessibilityIdentifier: tile }, { action: 'tap' });
  await screenWhere(program, (s) => prop(nodeWithIdentifier(s, 'cell.AccessoryName.textField'), 'text') === CAMERA,
    'the picked name');
  await actOn(program, { accessibilityIdentifier: 'cell.SetupCode.textField' }, { action: 'fill', text: SETUP_CODE });
  await actOn(program, { text: 'Done' }, { action: 'tap' });
  await screenWhere(program, (s) => !s.nodes.some((n) => n.class === 'DMTestSettingsTableViewController'), 'the settings closed');
  await actOn(program, { accessibilityIdentifier: 'headerView.button.Add' }, { action: 'tap' });
  await screenWhere(program, (s) => nodeWithIdentifier(s, 'Test Category Camera'), 'the categories');
  await actOn(program, { accessibilityIdentifier: 'Test Category Camera' }, { action: 'tap' });
  await screenWhere(program, (s) => nodeWithIdentifier(s, 'Add Test TCICF011-021'), 'the row of TCICF011-021');
  await actOn(program, { accessibilityIdentifier: 'Add Test TCICF011-021' }, { action: 'tap' });
  await screenWhere(program, (s) => nodeWithIdentifier(s, 'Test Step TCICF011-021'), 'the step');
  await actOn(program, { accessibilityIdentifier: 'TestViewControllerTableContainer' },
    { action: 'gesture', kind: 'TapGestureRecognizer' });
  // The page is open in the browser before the run starts.
  browser = await launchChromium();
  const { page, context, errors } = await openPage(browser, program);
  await actOn(program, { accessibilityIdentifier: 'headerView.button.Play' }, { action: 'tap' });

  // The stream plays 10 s before the first control, the camera view showing its picture (the
  // walk's console lines then bring the console back; the accessories page keeps the picture).
  const streaming = await screenWhere(program, (s) => prop(cameraView(s), 'source') === 'stream' &&
    (prop(cameraView(s), 'picture') || '').includes('day colours'), 'the stream in the camera view');
  // Night vision switched on at the camera itself, as the Simulated accessories page does it.
  const changed = await accessories(program, { accessory: CAMERA, action: 'changeValue', characteristic: 'NightVision',
    value: true });
  assert.equal(changed.ok, true, JSON.stringify(changed));
  const night = await screenWhere(program, (s) => (prop(cameraView(s), 'picture') || '').includes('night vision (grey)'),
    'night vision in the camera view', 8000);
  assert.equal(prop(cameraView(night), 'source'), 'stream');
  // The page draws the picture part by part.
  const drawn = page.locator('.k-CameraView').first();
  await drawn.getByText('night vision (grey)', { exact: true }).waitFor({ timeout: 8000 });
  await drawn.getByText('LIVE', { exact: true }).waitFor({ timeout: 1000 });
  if (SHOTS) {
    mkdirSync(SHOTS, { recursive: true });
    await page.screenshot({ path: join(SHOTS, 'tcicf011-camera-view.png'), fullPage: true });
  }

  // The accessories listing and its page give the streaming camera's picture while the case runs.
  const listed = (await accessories(program)).accessories.find((a) => a.name === CAMERA);
  assert.match(listed.picture || '', /night vision \(grey\)/);
  const simulated = await context.newPage();
  simulated.on('pageerror', (e) => errors.push(String(e)));
  await simulated.goto(program.origin + '/accessories');
  const card = simulated.locator(`section.accessory[data-accessory="${CAMERA}"]`);
  await card.locator('.picture', { hasText: 'night vision (grey)' }).waitFor();
  if (SHOTS) await card.screenshot({ path: join(SHOTS, 'tcicf011-accessories.png') });

  // The person confirms each warning and each question until the verdict.
  let s = night;
  for (let answered = 0; !console_(s).includes('TCICF011_021 '); answered++) {
    assert.ok(answered < 40, 'more prompts than the controls ask for');
    s = await screenWhere(program, (x) => alertOf(x) || console_(x).includes('TCICF011_021 '), 'a prompt or the verdict');
    const alert = alertOf(s);
    if (!alert) break;
    const title = prop(alert, 'title');
    assert.ok(title === 'Value Update' || title === 'Result Verification', title);
    await act(program, { action: 'alertAction', title: title === 'Value Update' ? 'OK' : 'Yes' });
    await screenWhere(program, (x) => alertOf(x) === undefined || alertOf(x).id !== alert.id, 'the prompt gone');
  }
  s = await screenWhere(program, (x) => console_(x).includes('TCICF011_021 PASS'), 'the verdict');
  const text = console_(s);
  assert.equal(text.split('TCICF011_021 PASS').length - 1, 1, 'one verdict line');
  assert.ok(!text.includes('TCICF011_021 FAIL'), text);
  // The deferred lines follow the stream's stop; the tilts of this camera are missing.
  assert.ok(text.includes('Target Vertical Tilt not found in the camera profile'), text);
  assert.ok(text.indexOf('TCICF015 User Verification') < text.indexOf('TCICF011_021 PASS'), text);
  assert.deepEqual(errors, []);
});
