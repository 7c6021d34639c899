import { describe, expect, it } from 'vitest';
import { createProjectStore } from '../stores/projectStore';
import { ConnectivityOffer } from './connectivity';

const ISSUE = { track_id: 1, port_id: 2, suggested_port_id: null, message: 'stale' };

function setup() {
  const store = createProjectStore();
  const offer = new ConnectivityOffer();
  const offers: unknown[][] = [];
  offer.setHandler((issues) => offers.push(issues));
  offer.follow(store);
  const push = (issues: unknown[]) => store.applyUpdate('infra.connectivityIssues', issues);
  return { offer, offers, push };
}

describe('connectivity offer', () => {
  it('offers once at start, then again once after each project load', () => {
    const { offer, offers, push } = setup();
    push([]);
    push([ISSUE]);
    push([ISSUE, ISSUE]);
    expect(offers).toHaveLength(1);
    offer.markFirstFetchDone();
    offer.projectLoaded();
    push([ISSUE]);
    push([ISSUE]);
    expect(offers).toHaveLength(2);
  });

  it('offers issues that were waiting when the repair flow registers', () => {
    const store = createProjectStore();
    const offer = new ConnectivityOffer();
    offer.follow(store);
    store.applyUpdate('infra.connectivityIssues', [ISSUE]);
    const offers: unknown[][] = [];
    offer.setHandler((issues) => offers.push(issues));
    expect(offers).toEqual([[ISSUE]]);
  });

  it('does not offer issues that appear at start after the first read settled', () => {
    const { offer, offers, push } = setup();
    offer.markFirstFetchDone();
    push([ISSUE]);
    expect(offers).toEqual([]);
  });

  it('leaves the offer of a load the page started to its after-load steps, and offers the next outside load', () => {
    const { offer, offers, push } = setup();
    offer.markFirstFetchDone();
    offer.pageLoadStarting();
    offer.projectLoaded();
    push([ISSUE]);
    expect(offers).toEqual([]);
    offer.pageLoadStarting();
    offer.pageLoadFailed();
    offer.projectLoaded();
    push([ISSUE, ISSUE]);
    expect(offers).toEqual([[ISSUE, ISSUE]]);
  });
});
