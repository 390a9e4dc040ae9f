// The program as the README starts it, in headless Chromium: the root menu, the service-test
// screen with its disclaimer and console header, and Decline ending the program with status 0.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { argument, startProgram, exitWithin, launchChromium, clickIn, screen, nodeWithIdentifier, openPage }
  from './harness.mjs';

const PROGRAM = argument('program');
const SHOTS = argument('shots');

let browser;
let root;
let program;

before(async () => {
  browser = await launchChromium();
  root = mkdtempSync(join(tmpdir(), 'vetrix-startup-'));
  program = await startProgram(PROGRAM, ['--port', '0'], { VETRIX_DATA_ROOT: root });
  if (SHOTS) mkdirSync(SHOTS, { recursive: true });
});

after(async () => {
  if (browser) await browser.close();
  if (program && program.child.exitCode === null) {
    program.child.kill('SIGTERM');
    await exitWithin(program.child, 10000).catch(() => program.child.kill('SIGKILL'));
  }
  if (root) rmSync(root, { recursive: true, force: true });
});

async function shot(page, name) {
  if (SHOTS) await page.screenshot({ path: join(SHOTS, name), fullPage: true });
}

const disclaimer = (page) => page.locator('.screen-AlertController', { hasText: 'App Start Disclaimer' });

test('menu, disclaimer, Accept, Sign Out, and Decline ending the program with 0', async () => {
  const { page, context, errors } = await openPage(browser, program);

  // The root menu: both rows.
  await page.getByText('Domora Service', { exact: true }).waitFor();
  await page.getByText('Domora Stress Test', { exact: true }).waitFor();
  await page.getByText('Used to run stress tests for Domora Acessories.').waitFor();
  await shot(page, 'startup-menu.png');

  // Row 0: the service-test screen and, over it, the disclaimer.
  await clickIn(page, page.getByText('Domora Service', { exact: true }));
  await disclaimer(page).waitFor();
  await disclaimer(page).getByText(/^By using this app, you agree/).waitFor();
  await shot(page, 'startup-disclaimer.png');

  // Accept: the header's buttons and an empty console.
  await clickIn(page, disclaimer(page).locator('button', { hasText: 'Accept' }));
  await disclaimer(page).waitFor({ state: 'detached' });
  for (const id of ['headerView.button.Add', 'headerView.button.Settings', 'headerView.button.Play',
    'headerView.button.Close']) {
    await page.locator(`[data-ax="${id}"]`).first().waitFor();
  }
  const s = await screen(program);
  const consoleNode = nodeWithIdentifier(s, 'headerView.textView.Console');
  assert.ok(consoleNode, 'the console is on the screen');
  const text = consoleNode.props.find(([k]) => k === 'text');
  assert.equal(text ? text[1] : '', '');
  await shot(page, 'startup-service-screen.png');

  // Sign Out, open row 0 again: a new screen with the disclaimer again; Decline ends the program.
  await clickIn(page, page.locator('[data-ax="headerView.button.Close"] button').first());
  const sheet = page.locator('.screen-AlertController', { hasText: 'Sign Out' });
  await clickIn(page, sheet.locator('button', { hasText: 'Sign Out' }));
  await clickIn(page, page.getByText('Domora Service', { exact: true }));
  await disclaimer(page).waitFor();
  await clickIn(page, disclaimer(page).locator('button', { hasText: 'Decline' }));
  assert.equal(await exitWithin(program.child, 10000), 0);
  await context.close();
  assert.deepEqual(errors, []);
});
