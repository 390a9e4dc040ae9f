// The test database a program left in its data root, read with the sqlite3 program (read-only):
// what the step editor stored.
import { execFileSync } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { join } from 'node:path';

function findStore(dir) {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) {
      const found = findStore(path);
      if (found) return found;
    } else if (entry.name === 'Trelmo.sqlite') {
      return path;
    }
  }
  return undefined;
}

// The iteration counts of the API steps under the service-test screen's roots ("Domora
// Certification"), in the order they were made.
export function storedStepIterations(root) {
  const store = findStore(root);
  if (!store) throw new Error('no Trelmo.sqlite under ' + root);
  const out = execFileSync('sqlite3', ['-readonly', store,
    'SELECT s.a_iterations FROM E_TestHeader s JOIN E_TestHeader r ON s.a_rootIdentifier = r.a_identifier ' +
    "WHERE r.a_parentid IS NULL AND r.a_name = 'Domora Certification' AND s.a_type = 10 ORDER BY s.pk"],
  { encoding: 'utf8' });
  return out.split('\n').filter(Boolean).map(Number);
}

// The parameters of the API steps under the service-test screen's roots, in the order they were
// made: [name, value] pairs.
export function storedParameters(root) {
  const store = findStore(root);
  if (!store) throw new Error('no Trelmo.sqlite under ' + root);
  const out = execFileSync('sqlite3', ['-readonly', '-separator', '\t', store,
    'SELECT p.a_name, p.a_value FROM E_TestAPIParameter p JOIN E_Test t ON p.r_test = t.pk ' +
    'JOIN E_TestHeader s ON t.r_header = s.pk JOIN E_TestHeader r ON s.a_rootIdentifier = r.a_identifier ' +
    "WHERE r.a_parentid IS NULL AND r.a_name = 'Domora Certification' AND s.a_type = 10 ORDER BY s.pk, p.pk"],
  { encoding: 'utf8' });
  return out.split('\n').filter(Boolean).map((line) => line.split('\t'));
}

// The characteristic steps of every test (the steps with a configuration record), in the order
// they were made: their names and the four names of their records.
export function storedCharacteristicSteps(root) {
  const store = findStore(root);
  if (!store) throw new Error('no Trelmo.sqlite under ' + root);
  const out = execFileSync('sqlite3', ['-readonly', '-separator', '\t', store,
    'SELECT s.a_name, d.a_characteristicName, d.a_serviceName, d.a_accessoryName, d.a_homeName ' +
    'FROM E_Domora d JOIN E_Test t ON d.r_test = t.pk JOIN E_TestHeader s ON t.r_header = s.pk ORDER BY s.pk'],
  { encoding: 'utf8' });
  return out.split('\n').filter(Boolean).map((line) => {
    const [name, characteristic, service, accessory, home] = line.split('\t');
    return { name, characteristic, service, accessory, home };
  });
}
