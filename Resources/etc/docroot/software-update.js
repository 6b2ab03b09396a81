// The software panel: updates of Orbicon itself and of the camera's
// keystone-correction package ("/update" checkupdate, swstartupdate,
// getswstatus, kscstartupdate, getkscstatus, ksccancelupdate). The starts
// answer at once; the download's progress is read until it ends.

import { blocker, call, el, every, gate, say, watch } from './orbicon.js';

const kPollMs = 1000;
const panel = { why: 'Connecting to Orbicon…' };

function percent(answer) {
  return Number(answer && answer.Progress) || 0;
}

async function readApp() {
  const r = await call('/update', { action: 'getswstatus' }, { expectBody: true });
  if (!r.ok) {
    el('sw-progress').value = 'Not known: ' + r.message;
    return;
  }
  const done = percent(r.answer);
  el('sw-progress').value = `${done} %`;
  if (done >= 100) {
    appPoll.stop();
    say('sw-status', 'Downloaded: Orbicon installs the new version and starts again');
  }
}

const kPackageWords = {
  Downloading: 'Downloading',
  Updating: 'Installing',
};

async function readPackage() {
  const r = await call('/update', { action: 'getkscstatus' }, { expectBody: true });
  if (!r.ok) {
    el('pkg-progress').value = 'Not known: ' + r.message;
    return;
  }
  const status = r.answer.Status || '';
  if (!status) {
    el('pkg-progress').value = 'No package update has run';
    el('pkg-percent').value = '';
    packagePoll.stop();
    return;
  }
  el('pkg-progress').value = kPackageWords[status] || status;
  el('pkg-percent').value = `${percent(r.answer)} %`;
  if (status === 'Updating' && percent(r.answer) >= 100)
    packagePoll.stop();
}

const appPoll = every(kPollMs, readApp, { start: false });
const packagePoll = every(kPollMs, readPackage, { start: false });

async function lookForUpdates() {
  const r = await call('/update', { action: 'checkupdate' }, { expectBody: true });
  say('sw-status', r.ok ? 'Orbicon is looking for new versions; the offered version shows here when one is found' : r.message,
      r.ok ? 'ok' : 'error');
}

async function installApp() {
  const r = await call('/update', { action: 'swstartupdate' }, { expectBody: true });
  if (!r.ok) {
    // The only refusal: no new version has been found to install.
    say('sw-status', r.reason === 'FAIL' || r.reason === 'Fail'
      ? `No new version of Orbicon is known: look for updates first (${r.reason})` : r.message, 'error');
    return;
  }
  say('sw-status', 'The new version of Orbicon is downloading');
  appPoll.start();
}

async function installPackage() {
  const r = await call('/update', { action: 'kscstartupdate' }, { expectBody: true });
  if (!r.ok) {
    say('pkg-status', r.reason === 'FAIL' ? `The package update did not start (${r.reason})` : r.message, 'error');
    return;
  }
  say('pkg-status', 'The keystone-correction package is downloading');
  packagePoll.start();
}

async function cancelPackage() {
  const r = await call('/update', { action: 'ksccancelupdate' }, { expectBody: true });
  say('pkg-status', r.ok ? 'The package update is cancelled' : r.message, r.ok ? 'ok' : 'error');
  packagePoll.stop();
  packagePoll.start();
}

function render(page) {
  panel.why = blocker({ camera: false });
  gate('software', panel.why);
  el('sw-version').value = page.version || '';
  el('sw-offer').value = page.offeredVersion && page.offeredVersion !== page.version
    ? page.offeredVersion : 'No newer version is known';
  if (panel.why) {
    appPoll.stop();
    packagePoll.stop();
  } else if (!el('pkg-progress').value) {
    packagePoll.start();
  }
}

el('sw-check').addEventListener('click', lookForUpdates);
el('sw-install').addEventListener('click', installApp);
el('pkg-install').addEventListener('click', installPackage);
el('pkg-cancel').addEventListener('click', cancelPackage);
watch(render);
