// The print layout and bill of materials dialogs: which one is open, and the
// actions that open them from the header, the menu and Ctrl+P. Each opening
// is a fresh mount, so the dialogs start from their defaults every time.

import { create } from 'zustand';
import { invoke, saveFileDialog } from '../bridge';
import type { BillOfMaterials, PageSetup } from '../bridge/types';
import { readBill } from '../lib/billOfMaterials';
import { registerAction } from './registry';

export type PrintScreen = 'print' | 'bom';

interface PrintScreens {
  /** The dialog shown, if any. */
  open: PrintScreen | null;
  /** Counts openings: each one mounts the dialog anew. */
  openings: number;
}

export const usePrintScreens = create<PrintScreens>(() => ({ open: null, openings: 0 }));

function openScreen(screen: PrintScreen): void {
  usePrintScreens.setState((state) => ({ open: screen, openings: state.openings + 1 }));
}

export function closePrintScreen(): void {
  usePrintScreens.setState({ open: null });
}

export const printActions = {
  printLayout: registerAction({ name: 'print_layout', perform: () => openScreen('print'), keys: ['Mod+P'] }),
  billOfMaterials: registerAction({ name: 'bill_of_materials', perform: () => openScreen('bom') }),
};

// --- the commands the two dialogs call ---------------------------------------------

/** The list and the project's name, read side by side at opening. */
export async function readBillOfMaterials(): Promise<{ bill: BillOfMaterials; projectName: string }> {
  const [bill, metadata] = await Promise.all([invoke('get_bill_of_materials'), invoke('get_project_metadata').catch(() => null)]);
  return { bill: readBill(bill), projectName: metadata?.name ?? '' };
}

/** Asks where to save the CSV text; the path saved to, or null when the user cancelled. */
export async function exportBillOfMaterials(contents: string, defaultPath: string): Promise<string | null> {
  const path = await saveFileDialog({ filters: [{ name: 'CSV', extensions: ['csv'] }], defaultPath });
  if (!path) return null;
  await invoke('save_bill_of_materials', { path, contents });
  return path;
}

/** The system print of the window, on the given paper (none: the printer's own). */
export async function printWindow(page?: PageSetup): Promise<void> {
  await invoke('print_window', page ? { page } : {});
}
