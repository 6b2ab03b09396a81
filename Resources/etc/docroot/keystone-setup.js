// The keystone setup panel: whether keystone correction can run here, its
// corners and mode on the current camera, and the automatic scan that
// finds the corners ("/setting" kscsupport, kscmode, kscoutline,
// kscstartautoscan, kscstopautoscan, kscautoscanstatus).

import { blocker, call, el, gate, say, watch } from './orbicon.js';

// What the check answers, in words; the code stays for a support call.
const kSupport = {
  OK: 'Keystone correction can run on this computer',
  KSCVGANotSupport: 'The graphics card of this computer cannot run keystone correction',
  KSCVGADriverUpdate: 'The graphics driver of this computer must be updated for keystone correction',
  OrbiconNoMatchedAIPack: 'No keystone-correction package fits this version of Orbicon',
  GET_NEW_VERSION_FAIL: 'The package check could not reach the update host',
  '': 'The check got no answer in time',
};
const kCorners = /^(\d+,\d+;){4}$/;

async function checkSupport() {
  say('kst-status', 'Checking…');
  const r = await call('/setting', { action: 'kscsupport', mode: 'full' }, { expectBody: true });
  if (!r.ok) {
    say('kst-status', r.message, 'error');
    return;
  }
  const value = String(r.answer.Value || '');
  if (value.startsWith('KSCUpdateCheck'))
    say('kst-status', 'The keystone-correction package must be installed or updated first (KSCUpdateCheck)', 'error');
  else if (value in kSupport)
    say('kst-status', value === 'OK' ? kSupport.OK : `${kSupport[value]} (${value || 'TIMEOUT'})`,
        value === 'OK' ? 'ok' : 'error');
  else
    say('kst-status', `The check gave an answer Orbicon does not know (${value})`, 'error');
}

async function setMode() {
  const r = await call('/setting', { action: 'kscmode', mode: el('kst-mode').value }, { expectBody: true });
  say('kst-status', r.ok ? 'The keystone mode is set' : r.message, r.ok ? 'ok' : 'error');
}

async function saveCorners() {
  const corners = el('kst-corners').value.replace(/\s+/g, '');
  if (!kCorners.test(corners)) {
    say('kst-status', 'Four corners are needed, each as x,y and a semicolon', 'error');
    return;
  }
  // The camera takes the corners as a JSON outline.
  const vertices = corners.split(';').filter(Boolean).map((corner) => {
    const [x, y] = corner.split(',').map(Number);
    return { x, y };
  });
  const r = await call('/setting', { action: 'kscoutline', type: 'save', vertices: JSON.stringify({ Vertices: vertices }) },
                       { expectBody: true });
  say('kst-status', r.ok ? 'The corners are saved in the camera' : r.message, r.ok ? 'ok' : 'error');
}

async function startScan() {
  const r = await call('/setting', { action: 'kscstartautoscan' }, { expectBody: true });
  say('kst-status', r.ok ? 'The scan looks for the corners; read its result when it has run' : r.message,
      r.ok ? 'ok' : 'error');
}

async function stopScan() {
  const r = await call('/setting', { action: 'kscstopautoscan' }, { expectBody: true });
  say('kst-status', r.ok ? 'The scan is stopped' : r.message, r.ok ? 'ok' : 'error');
}

const kScan = {
  ScanKSCVerticesSucceeded: 'The scan found the corners',
  ScanKSCVerticesFailed: 'The scan found no corners',
};

async function scanResult() {
  const r = await call('/setting', { action: 'kscautoscanstatus', WhiteboardDetection: '1' }, { expectBody: true });
  if (!r.ok) {
    say('kst-status', r.message, 'error');
    return;
  }
  const status = String(r.answer.status || '');
  if (status === 'ScanKSCVerticesSucceeded')
    say('kst-status', kScan[status]);
  else
    say('kst-status', `${kScan[status] || 'The scan gave no result'} (${status || 'TIMEOUT'})`, 'error');
}

function render() {
  gate('keystone', blocker());
}

el('kst-check').addEventListener('click', checkSupport);
el('kst-mode-set').addEventListener('click', setMode);
el('kst-save').addEventListener('click', saveCorners);
el('kst-scan').addEventListener('click', startScan);
el('kst-scan-stop').addEventListener('click', stopScan);
el('kst-scan-result').addEventListener('click', scanResult);
watch(render);
