// The firmware panel: the camera's version and the offer, the automatic or
// uploaded update through "/update", and its progress until the result
// (followed by the page's core, whoever started the update).

import { blocker, call, currentCamera, describe, el, enterBusy, gate, onUpdate, page, refreshCameras, say, setDisabled,
         watch } from './orbicon.js';

function showProgress(percent) {
  el('fw-progress').value = percent;
  el('fw-percent').value = percent + ' %';
}

function started(r) {
  if (!r.ok) {
    say('fw-status', 'Not started: ' + r.message, 'error');
    return;
  }
  el('fw-result').value = '';
  showProgress(0);
  say('fw-status', 'Updating');
  enterBusy();
}

async function startAuto() {
  started(await call('/update', { action: 'fwautoupdate' }, { expectBody: true }));
}

async function startUpload() {
  const file = el('fw-file').files[0];
  if (!file) {
    say('fw-status', 'Choose a firmware file first', 'error');
    return;
  }
  const form = new FormData();
  form.append('action', 'fwmanualupdate');
  form.append('filename', file.name);
  form.append('fwFile', file, file.name);
  say('fw-status', 'Sending the file…');
  started(await call('/update', {}, { method: 'POST', body: form, expectBody: true }));
}

async function readAgain() {
  await refreshCameras();
  const camera = currentCamera();
  say('fw-status', camera ? `Installed ${camera.FwVer}, offered ${camera.OtaFwVer || 'not known yet'}` : 'No camera is attached',
      camera ? 'ok' : 'error');
}

function render() {
  const camera = currentCamera();
  el('fw-current').value = camera ? camera.FwVer : '';
  // The automatic update asks the update host itself: no offer known here is no reason to wait.
  el('fw-offer').value = camera ? camera.OtaFwVer || 'not known yet' : '';
  const why = blocker();
  gate('firmware', why);
  // An update started elsewhere shows here too; the gate says why the buttons wait.
  setDisabled(el('fw-refresh'), blocker({ idle: false }));
  if (page.busy) {
    showProgress(page.progress);
    say('fw-status', `Updating: ${page.progress} %`);
  }
}

onUpdate((word, progress, reason) => {
  showProgress(progress);
  if (word === 'Updating')
    return;
  el('fw-result').value = word;
  say('fw-status', 'Update ended: ' + describe(word) + (reason ? ` (${reason})` : ''),
      word === 'Success' ? 'ok' : 'error');
});

el('fw-auto').addEventListener('click', startAuto);
el('fw-upload').addEventListener('click', startUpload);
el('fw-refresh').addEventListener('click', readAgain);
watch(render);
