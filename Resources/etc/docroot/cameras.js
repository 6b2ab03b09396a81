// The cameras panel: every attached camera with its model, id, state and
// firmware; choosing one makes it the camera every other panel acts on.

import { blocker, chooseCamera, el, page, report, setDisabled, showWhy, watch } from './orbicon.js';

const kStates = {
  Ready: 'Ready',
  Used: 'In use by another program',
  Updating: 'Updating its firmware',
};

function title(camera) {
  return camera.CameraName || camera.DevType || camera.UvcId;
}

let shown = '';

function render() {
  const list = el('camera-list');
  const why = blocker({ camera: false });
  const busyWhy = page.busy ? blocker() : '';
  // Rebuilt only when something shown changed: a rebuild loses the focus.
  const key = JSON.stringify([page.cameras, page.uvcId, why, busyWhy, page.owner, page.progress]);
  if (key === shown)
    return;
  shown = key;
  const rows = page.cameras.map((camera) => {
    const button = document.createElement('button');
    button.type = 'button';
    button.dataset.uvcid = camera.UvcId;
    button.setAttribute('aria-pressed', String(camera.UvcId === page.uvcId));
    const name = document.createElement('span');
    name.className = 'name';
    name.textContent = title(camera);
    const detail = document.createElement('span');
    detail.className = 'detail';
    detail.textContent = [camera.DevType, 'id ' + camera.UvcId, camera.FwVer && 'firmware ' + camera.FwVer]
      .filter(Boolean).join(' · ');
    const state = document.createElement('span');
    state.className = 'camera-state';
    // The update runs on the current camera, whose own state may not say so yet.
    const updating = page.busy && camera.UvcId === page.uvcId;
    state.dataset.status = updating ? 'Updating' : camera.Status;
    state.textContent = updating ? `${kStates.Updating} (${page.progress} %)` : kStates[camera.Status] || camera.Status;
    button.append(name, detail, state);
    setDisabled(button, why || busyWhy);
    button.addEventListener('click', async () => {
      const r = await chooseCamera(camera.UvcId);
      report('cameras-status', r, `${title(camera)} chosen`);
    });
    const item = document.createElement('li');
    item.append(button);
    return item;
  });
  list.replaceChildren(...rows);
  el('no-cameras').hidden = !page.owner || page.cameras.length > 0;
  showWhy('cameras', why);
}

watch(render);
