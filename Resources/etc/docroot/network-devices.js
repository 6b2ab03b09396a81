// The network devices panel: scans the local network for the maker's
// network cameras and speakerphones ("/list" startscanipdev, getipdevlist,
// stopscanipdev) and lists what answered; a camera can be taken as the
// virtual stream's source.

import { blocker, call, el, every, gate, report, say, setDisabled, watch } from './orbicon.js';

const kListPollMs = 2000;
// The scan's families as a person names them.
const kFamilies = { OPT: 'Camera', RL: 'Camera', HALO: 'Speakerphone' };
const panel = { scanning: false, why: 'Connecting to Orbicon…', shown: '' };

function useAsStream(device) {
  el('vs-model').value = device.DevType;
  el('vs-address').value = device.IpAddress;
  el('streams').scrollIntoView({ behavior: 'smooth', block: 'start' });
  el('vs-account').focus();
  say('netdev-status', `${device.DevType} at ${device.IpAddress} is in the virtual stream's fields`);
}

function showDevices(list) {
  const key = JSON.stringify(list);
  if (key === panel.shown)
    return;
  panel.shown = key;
  const rows = list.map((device) => {
    const row = document.createElement('tr');
    for (const text of [device.DevType, kFamilies[device.DevMode] || String(device.DevMode || ''), device.IpAddress]) {
      const cell = document.createElement('td');
      cell.textContent = text;
      row.append(cell);
    }
    const cell = document.createElement('td');
    const use = document.createElement('button');
    use.type = 'button';
    use.textContent = 'Use as virtual stream';
    use.setAttribute('aria-label', `Use ${device.DevType} at ${device.IpAddress} as the virtual stream`);
    use.addEventListener('click', () => useAsStream(device));
    setDisabled(use, panel.why);
    cell.append(use);
    row.append(cell);
    return row;
  });
  el('netdev-rows').replaceChildren(...rows);
  el('netdev-table').hidden = list.length === 0;
  el('netdev-none').hidden = list.length > 0;
}

async function readList() {
  const r = await call('/list', { action: 'getipdevlist' }, { expectBody: true });
  if (!r.ok || !Array.isArray(r.answer.List)) {
    say('netdev-status', 'The found devices could not be read: ' + r.message, 'error');
    return;
  }
  showDevices(r.answer.List);
  const n = r.answer.List.length;
  if (panel.scanning)
    say('netdev-status', `Scanning… ${n} device${n === 1 ? '' : 's'} found so far`);
  else
    say('netdev-status', `${n} device${n === 1 ? '' : 's'} found`);
}

const listPoll = every(kListPollMs, readList, { start: false });

async function startScan() {
  const r = await call('/list', { action: 'startscanipdev' }, { expectBody: true });
  if (!r.ok) {
    say('netdev-status', 'The scan did not start: ' + r.message, 'error');
    return;
  }
  panel.scanning = true;
  panel.shown = '';
  say('netdev-status', 'Scanning…');
  render();
  listPoll.start();
}

async function stopScan() {
  const r = await call('/list', { action: 'stopscanipdev' }, { expectBody: true });
  panel.scanning = false;
  listPoll.stop();
  render();
  // Stopping empties the application's list too.
  if (r.ok)
    showDevices([]);
  report('netdev-status', r, 'Scan stopped');
}

function render() {
  panel.why = blocker({ camera: false, idle: false });
  gate('netdev', panel.why);
  if (panel.why && panel.scanning) {
    panel.scanning = false;
    listPoll.stop();
  }
  setDisabled(el('netdev-scan'), panel.why || (panel.scanning ? 'The scan is running' : ''));
  setDisabled(el('netdev-stop'), panel.why || (panel.scanning ? '' : 'No scan is running'));
}

el('netdev-scan').addEventListener('click', startScan);
el('netdev-stop').addEventListener('click', stopScan);
watch(render);
