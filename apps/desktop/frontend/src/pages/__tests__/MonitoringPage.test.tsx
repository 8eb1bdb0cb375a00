// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';

const history = vi.hoisted(() => vi.fn());
vi.mock('../../lib/api', () => ({ api: { history } }));

import { MonitoringPage } from '../MonitoringPage';

beforeEach(() => {
  vi.useFakeTimers();
  history.mockReset().mockResolvedValue([]);
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'visible' });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const tick = (ms: number) => act(async () => {
  await vi.advanceTimersByTimeAsync(ms);
});
const secsAsked = () => history.mock.calls.map(([s]) => s);

describe('monitoring page', () => {
  it('polls every 5 s at 5 min, every 2 s at 1 min, and reloads at once on a change', async () => {
    render(<MonitoringPage />);
    await tick(0);
    expect(secsAsked()).toEqual([300]);
    await tick(4999);
    expect(secsAsked()).toEqual([300]);
    await tick(1);
    expect(secsAsked()).toEqual([300, 300]);

    fireEvent.click(screen.getByRole('tab', { name: '1 min' }));
    await tick(0);
    expect(secsAsked()).toEqual([300, 300, 60]);
    await tick(6000);
    expect(secsAsked()).toEqual([300, 300, 60, 60, 60, 60]);

    fireEvent.click(screen.getByRole('tab', { name: '5 min' }));
    await tick(5000);
    expect(secsAsked().slice(6)).toEqual([300, 300]);
  });

  it('asks nothing in the hardware section and hides the interval choice', async () => {
    render(<MonitoringPage />);
    await tick(0);
    fireEvent.click(screen.getByRole('tab', { name: 'Hardware' }));
    const before = history.mock.calls.length;
    await tick(60_000);
    expect(history.mock.calls.length).toBe(before);
    expect(screen.queryByRole('tablist', { name: 'Intervalo' })).toBeNull();
    expect(screen.getByText('Carregando…')).toBeTruthy();
  });

  it('shows the history error and keeps the last charts', async () => {
    history.mockReset().mockRejectedValue('Parâmetro inválido: intervalo deve ser 60, 300, 900 ou 3600 s');
    render(<MonitoringPage />);
    await tick(0);
    expect(screen.getByRole('alert').textContent).toBe('Parâmetro inválido: intervalo deve ser 60, 300, 900 ou 3600 s');
    expect(screen.getAllByText('Coletando amostras…').length).toBe(6);
  });
});
