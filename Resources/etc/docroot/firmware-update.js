// The firmware panel: the camera's version and the offer, the automatic or
// uploaded update through "/update", and its progress until the result.

const el = (id) => document.getElementById(id);
const panel = { enabled: false, uvcId: '', polling: false };
const kPollMs = 1000;

function say(text, kind = 'ok') {
  const status = el('fw-status');
  status.textContent = text;
  status.dataset.state = kind;
}

async function json(path, params, init = {}) {
  const query = new URLSearchParams(params).toString();
  const response = await fetch(path + '?' + query, { cache: 'no-store', credentials: 'same-origin', ...init });
  if (!response.ok)
    throw new Error('HTTP ' + response.status);
  const text = await response.text();
  return text.trim() === '' ? null : JSON.parse(text);
}

async function readVersions() {
  try {
    const list = await json('/list', { action: 'getlist' });
    const camera = ((list && list.List) || []).find((c) => c.UvcId === panel.uvcId);
    el('fw-current').value = camera ? camera.FwVer : '';
    el('fw-offer').value = camera ? (camera.OtaFwVer || '') : '';
  } catch (error) {
    say('Orbicon does not answer (' + error.message + ')', 'error');
  }
}

function showProgress(percent) {
  el('fw-progress').value = percent;
  el('fw-percent').value = percent + '%';
}

function setBusy(busy) {
  for (const id of ['fw-auto', 'fw-upload', 'fw-file'])
    el(id).disabled = busy || !panel.enabled;
}

// Polls "getstatus" until the update leaves "Updating"; the last status is the result.
async function follow() {
  if (panel.polling)
    return;
  panel.polling = true;
  setBusy(true);
  el('fw-result').value = '';
  try {
    for (;;) {
      const status = await json('/update', { action: 'getstatus' });
      const word = status ? status.Status : '';
      if (word === 'Updating') {
        showProgress(status.Progress || 0);
        say('Updating');
      } else {
        if (word === 'Success')
          showProgress(100);
        el('fw-result').value = word;
        say('Update ended: ' + word, word === 'Success' ? 'ok' : 'error');
        break;
      }
      await new Promise((resolve) => setTimeout(resolve, kPollMs));
    }
  } catch (error) {
    say('Orbicon does not answer (' + error.message + ')', 'error');
  } finally {
    panel.polling = false;
    setBusy(false);
    readVersions();
  }
}

function started(answer) {
  if (!answer || answer.Result !== true) {
    say('Not started: ' + (answer ? answer.Reason : 'no answer'), 'error');
    return false;
  }
  showProgress(0);
  follow();
  return true;
}

async function startAuto() {
  try {
    started(await json('/update', { action: 'fwautoupdate' }));
  } catch (error) {
    say('Orbicon does not answer (' + error.message + ')', 'error');
  }
}

async function startUpload() {
  const file = el('fw-file').files[0];
  if (!file) {
    say('Choose a firmware file first', 'error');
    return;
  }
  const form = new FormData();
  form.append('action', 'fwmanualupdate');
  form.append('filename', file.name);
  form.append('fwFile', file, file.name);
  try {
    started(await json('/update', {}, { method: 'POST', body: form }));
  } catch (error) {
    say('Orbicon does not answer (' + error.message + ')', 'error');
  }
}

function start() {
  el('fw-auto').addEventListener('click', startAuto);
  el('fw-upload').addEventListener('click', startUpload);
  el('fw-refresh').addEventListener('click', readVersions);
  const followControls = (detail) => {
    const changed = detail.uvcId !== panel.uvcId;
    panel.uvcId = detail.uvcId;
    panel.enabled = detail.enabled;
    setBusy(panel.polling);
    el('fw-refresh').disabled = !panel.enabled;
    if (changed && panel.enabled)
      readVersions();
  };
  setBusy(false);
  document.addEventListener('orbicon:controls', (event) => followControls(event.detail));
  if (window.orbiconControls)
    followControls(window.orbiconControls);
}

start();
